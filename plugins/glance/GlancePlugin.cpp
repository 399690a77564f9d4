// The Glance plug-in: a small window above the others that shows the current wallpaper as the program wrote
// it, refreshed at every change.
#define MURALO_PLUGIN_MODULE
#include "muralo/ModuleKit.h"
#include "plugins/glance/GlanceForms.h"

#include <QCheckBox>
#include <memory>

namespace {

const PluginInfo kInfo{"Glance is a module that allows you to view images during your work. A small always-on-top "
                       "windows displays your current wallpaper image and refreshes each time when the wallpaper "
                       "chanhes",
                       "https://muralo.org/plugin_glance.htm", "Glance", "1.1", "3.0.0"};

class Glance : public muralo::kit::Plugin {
public:
    Glance(MuraloAppHandle, const std::string& installPath)
        : m_form(std::make_unique<muralo::glance::TFormGlanceMain>(installPath,
                                                                   muralo::glance::GlanceServices::ForSession())) {
        m_form->OnPluginSettings = [this] { ShowSettings(); };
    }

    QWidget* MainForm() override { return m_form.get(); }
    bool Activate() override {
        m_form->Activate();
        return true;
    }
    bool Active() override { return m_form->chBActive->isChecked(); }
    void SetActive(bool enabled) override {
        m_form->chBActive->setChecked(enabled);
        m_form->chBActiveClick();
    }
    // The file the window shows is written after this call; the folder watch (or the next turn of the event
    // loop) picks it up.
    bool OnBeforeWallpaperChanged(MuraloSurface*, std::int32_t, std::int32_t, MuraloCommandQueue*,
                                  const char*) override {
        m_form->WallpaperComing();
        return true;
    }
    void OnFree() override { m_form->SavePos(); }

private:
    std::unique_ptr<muralo::glance::TFormGlanceMain> m_form;
};

} // namespace

MURALO_PLUGIN(Glance, kInfo)
