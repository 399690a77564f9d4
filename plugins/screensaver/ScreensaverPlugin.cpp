// The screensaver plug-in: a full-screen slide show of the program's pictures or of a chosen folder,
// started when the desktop has been idle for the set time and ended by the user's return.
#define MURALO_PLUGIN_MODULE
#include "muralo/ModuleKit.h"
#include "plugins/screensaver/ScreensaverForms.h"

#include <QCheckBox>
#include <memory>
#include <string>

namespace {

const PluginInfo kInfo{"Screensaver plugin can turn your computer into a slide show with your favorite images when you "
                       "have break. It activates when you do not work and shows images from the current selected "
                       "folder in Muralo or from specified folder.",
                       "https://muralo.org/plugin_screensaver.htm", "Screensaver", "1.1", "3.0.0"};

// The slide show takes no part in wallpaper changes.
class Screensaver : public muralo::kit::Plugin {
public:
    Screensaver(MuraloAppHandle, const std::string& installPath)
        : m_form(std::make_unique<muralo::screensaver::TFormscreensaverMain>(
              installPath, muralo::screensaver::ScreensaverServices::ForSession())) {}

    QWidget* MainForm() override { return m_form.get(); }
    bool Activate() override {
        m_form->Activate();
        return true;
    }
    bool Active() override { return m_form->ChbActive->isChecked(); }
    void SetActive(bool enabled) override {
        m_form->ChbActive->setChecked(enabled);
        m_form->ChbActiveClick();
    }

private:
    std::unique_ptr<muralo::screensaver::TFormscreensaverMain> m_form;
};

} // namespace

MURALO_PLUGIN(Screensaver, kInfo)
