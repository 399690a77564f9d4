#define MURALO_PLUGIN_MODULE
#include "muralo/ModuleKit.h"
#include "plugins/placer/PlacerCore.h"
#include "plugins/placer/PlacerPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QSignalBlocker>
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
        PlacerEnvironment environment;
        environment.ShowMessage = DesktopUi().ShowMessage;
        environment.Log = [installPath](const std::string& text) { WriteProgramLog(installPath, text); };
        environment.ScreenSize = PrimaryScreenSize;
        environment.ExecutableDir = ExecutableDir();
        environment.AppHandle = appHandle;
        m_core = std::make_unique<PlacerCore>(installPath, std::move(environment));
    }
    ~Placer() override {
        delete m_page.data();
        m_core.reset();
    }

    QWidget* MainForm() override { return Page(); }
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
        // The page plays the rules' sounds.
        return m_core->OnBeforeWallpaperChanged(scene, queue, Page());
    }

private:
    // Made when first needed, and only where there are widgets: a run without them still gets the rules
    // applied, without sounds.
    TFormPlacerMain* Page() {
        if (!m_page && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            m_page = new TFormPlacerMain(*m_core, DesktopUi(), std::make_unique<MediaSoundPlayer>());
            m_page->move(0, 0);
            m_page->hide();
            // What the box shows, not a change to write.
            const QSignalBlocker quiet(m_page->ChbActive);
            m_page->ChbActive->setChecked(m_core->Active());
        }
        return m_page.data();
    }

    std::unique_ptr<PlacerCore> m_core;
    // The program re-parents the page into its own dialog and may destroy it with that dialog.
    QPointer<TFormPlacerMain> m_page;
};

} // namespace

MURALO_PLUGIN(Placer, kInfo)
