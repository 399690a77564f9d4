#define MURALO_PLUGIN_MODULE
#include "muralo/ModuleKit.h"
#include "plugins/placer/PlacerCore.h"
#include "plugins/placer/PlacerPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <memory>

namespace {

using namespace muralo::placer;

// Static texts: the record stays valid for as long as the module is loaded.
constexpr PluginInfo kInfo{
    "Wallpaper Placer plugin allows you to control wallpaper placement",
    "https://muralo.org/plugin_placer.htm",
    "Wallpaper Placer",
    "1.0",
    "3.0.0",
};

class Placer : public muralo::kit::Plugin {
public:
    Placer(MuraloAppHandle appHandle, const std::string& installPath) {
        // Only widgets need a QApplication; a program that runs without them still gets the rules applied.
        const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        PlacerUi ui = DesktopUi();
        PlacerEnvironment environment;
        environment.ShowMessage = ui.ShowMessage;
        environment.Log = [installPath](const std::string& text) { WriteProgramLog(installPath, text); };
        environment.ScreenSize = PrimaryScreenSize;
        environment.ExecutableDir = ExecutableDir();
        environment.AppHandle = appHandle;
        m_core = std::make_unique<PlacerCore>(installPath, std::move(environment));
        if (widgets) {
            m_page = new TFormPlacerMain(*m_core, std::move(ui), std::make_unique<MediaSoundPlayer>());
            m_page->move(0, 0);
            m_page->hide();
        }
    }
    ~Placer() override {
        delete m_page.data();
        m_core.reset();
    }

    QWidget* MainForm() override { return m_page.data(); }
    bool Activate() override {
        m_core->Activate();
        if (m_page)
            m_page->ChbActive->setChecked(m_core->Active());
        return true;
    }
    bool Active() override { return m_core->Active(); }
    void SetActive(bool enabled) override {
        if (m_page) {
            // A change runs the box's handler, which writes the setting.
            m_page->ChbActive->setChecked(enabled);
            return;
        }
        try {
            m_core->SetActive(enabled);
        } catch (const std::exception& e) {
            m_core->Environment().ShowMessage(e.what());
        }
    }
    bool OnBeforeWallpaperChanged(MuraloSurface*, std::int32_t width, std::int32_t height, MuraloCommandQueue* queue,
                                  const char* path) override {
        const QSize screen = m_core->Environment().ScreenSize();
        const Scene scene{width, height, path ? path : "", screen.width(), screen.height()};
        return m_core->OnBeforeWallpaperChanged(scene, queue, m_page.data());
    }

private:
    std::unique_ptr<PlacerCore> m_core;
    // The program re-parents the page into its own dialog and may destroy it with that dialog.
    QPointer<TFormPlacerMain> m_page;
};

} // namespace

MURALO_PLUGIN(Placer, kInfo)
