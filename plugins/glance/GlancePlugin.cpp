// The Glance plug-in: a small window above the others that shows the current wallpaper as the program wrote
// it, refreshed at every change.
#define MURALO_PLUGIN_MODULE
#include "muralo/ModuleKit.h"
#include "plugins/glance/GlanceForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <memory>

namespace {

using namespace muralo::glance;

const PluginInfo kInfo{"Glance is a module that allows you to view images during your work. A small always-on-top "
                       "windows displays your current wallpaper image and refreshes each time when the wallpaper "
                       "chanhes",
                       "https://muralo.org/plugin_glance.htm", "Glance", "1.1", "3.0.0"};

bool WithWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// The window is made when the plug-in is activated and the settings page when first asked for; a run
// without widgets (one that only sets a wallpaper) reads the settings and shows nothing.
class Glance : public muralo::kit::Plugin {
public:
    Glance(MuraloAppHandle, const std::string& installPath)
        : m_core(std::make_unique<GlanceCore>(installPath, GlanceServices::ForSession())) {}
    ~Glance() override {
        // The program re-parents the page into its own dialog and may destroy it with that dialog.
        delete m_page.data();
        m_window.reset();
        m_core.reset();
    }

    QWidget* MainForm() override {
        if (!m_page && Window())
            m_page = new TFormGlanceMain(*m_window, *m_core);
        return m_page.data();
    }
    bool Activate() override {
        if (GlanceWindow* window = Window())
            window->Activate();
        else
            m_core->Activate();
        return true;
    }
    bool Active() override { return m_core->Settings().active; }
    void SetActive(bool enabled) override {
        if (GlanceWindow* window = Window())
            window->SetActive(enabled);
        else
            m_core->SetActive(enabled);
    }
    // The file the window shows is written after this call; the folder watch (or the next turn of the event
    // loop) picks it up.
    bool OnBeforeWallpaperChanged(MuraloSurface*, std::int32_t, std::int32_t, MuraloCommandQueue*,
                                  const char*) override {
        if (m_window)
            m_core->WallpaperComing();
        return true;
    }
    void OnFree() override {
        if (m_window)
            m_window->SavePos();
    }

private:
    GlanceWindow* Window() {
        if (!m_window && WithWidgets()) {
            m_window = std::make_unique<GlanceWindow>(*m_core);
            m_window->OnPluginSettings = [this] { ShowSettings(); };
        }
        return m_window.get();
    }

    std::unique_ptr<GlanceCore> m_core;
    std::unique_ptr<GlanceWindow> m_window;
    QPointer<TFormGlanceMain> m_page;
};

} // namespace

MURALO_PLUGIN(Glance, kInfo)
