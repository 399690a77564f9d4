// The screensaver plug-in: a full-screen slide show of the program's pictures or of a chosen folder,
// started when the desktop has been idle for the set time and ended by the user's return.
#define MURALO_PLUGIN_MODULE
#include "muralo/ModuleKit.h"
#include "plugins/screensaver/ScreensaverForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <memory>
#include <string>

namespace {

using namespace muralo::screensaver;

const PluginInfo kInfo{"Screensaver plugin can turn your computer into a slide show with your favorite images when you "
                       "have break. It activates when you do not work and shows images from the current selected "
                       "folder in Muralo or from specified folder.",
                       "https://muralo.org/plugin_screensaver.htm", "Screensaver", "1.1", "3.0.0"};

// The slide show takes no part in wallpaper changes. Its settings page is made when first asked for; a run
// without widgets (one that only sets a wallpaper) reads the settings and shows nothing.
class Screensaver : public muralo::kit::Plugin {
public:
    Screensaver(MuraloAppHandle, const std::string& installPath)
        : m_core(std::make_unique<ScreensaverCore>(installPath, &ScreensaverServices::ForSession,
                                                   qobject_cast<QApplication*>(QCoreApplication::instance()))) {}
    ~Screensaver() override {
        // The program re-parents the page into its own dialog and may destroy it with that dialog.
        delete m_page.data();
        m_core.reset();
    }

    QWidget* MainForm() override {
        if (!m_page && qobject_cast<QApplication*>(QCoreApplication::instance()))
            m_page = new TFormscreensaverMain(*m_core);
        return m_page.data();
    }
    bool Activate() override {
        m_core->Activate();
        if (m_page)
            m_page->Activate();
        return true;
    }
    bool Active() override { return m_core->Settings().active; }
    void SetActive(bool enabled) override {
        m_core->SetActive(enabled);
        if (m_page)
            m_page->ChbActive->setChecked(enabled);
    }

private:
    std::unique_ptr<ScreensaverCore> m_core;
    QPointer<TFormscreensaverMain> m_page;
};

} // namespace

MURALO_PLUGIN(Screensaver, kInfo)
