// A minimal Muralo plug-in: a settings page with one switch, and, while it is on, every wallpaper
// centred on a dark grey background. Copy it as the start of your own module; README.md says how
// modules are built and where Muralo looks for them.
//
// It shows the parts every plug-in has: the info record, a settings form made with the plug-in and
// handed out by MainForm, the enabled state behind Active/SetActive, and the look at each new picture
// in OnBeforeWallpaperChanged. muralo/ModuleKit.h turns the class into the module's exports; the
// object is destroyed by Free or when the module is unloaded without it (the host unloads a module it
// rejects without calling Free).
#define MURALO_PLUGIN_MODULE
#include "muralo/ModuleKit.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

const PluginInfo kInfo{
    "Centres every picture on a dark grey background while it is enabled. A starting point for your own plug-in.",
    "https://muralo.org/plugins/example.htm", "Example", "1.0", "3.0.0"};

constexpr std::int32_t kCenter = 0;
constexpr std::int32_t kDarkGrey = 0x202020; // 0x00BBGGRR

class Example : public muralo::kit::Plugin {
public:
    Example() : m_form(new QWidget) {
        m_form->setObjectName(QStringLiteral("ExampleSettings"));
        auto* layout = new QVBoxLayout(m_form);
        m_enabled = new QCheckBox(QStringLiteral("Centre every picture on dark grey"), m_form);
        m_enabled->setObjectName(QStringLiteral("Enabled"));
        m_seen = new QLabel(QStringLiteral("Pictures seen: 0"), m_form);
        m_seen->setObjectName(QStringLiteral("Seen"));
        layout->addWidget(m_enabled);
        layout->addWidget(m_seen);
        layout->addStretch();
        m_form->move(0, 0);
        m_form->hide();
    }
    // The host only re-parents the form; it stays the plug-in's.
    ~Example() override { delete m_form.data(); }

    QWidget* MainForm() override { return m_form; }
    // A real plug-in reads its section of InstallPath + "muralo.ini" in Activate; this one starts disabled.
    bool Active() override { return m_enabled->isChecked(); }
    void SetActive(bool enabled) override { m_enabled->setChecked(enabled); }

    // Called for every new wallpaper whether the plug-in is enabled or not: it checks for itself.
    bool OnBeforeWallpaperChanged(MuraloSurface*, std::int32_t, std::int32_t, MuraloCommandQueue* queue,
                                  const char*) override {
        ++m_pictures;
        m_seen->setText(QStringLiteral("Pictures seen: %1").arg(m_pictures));
        if (!m_enabled->isChecked())
            return true;
        // The queue keeps the first command of each kind, and plug-ins add theirs before the host.
        queue->Add(queue->self, MURALO_COMMAND_PLACEMENT, "", kCenter);
        queue->Add(queue->self, MURALO_COMMAND_COLOR, "1", kDarkGrey);
        return true;
    }

private:
    QPointer<QWidget> m_form;
    QCheckBox* m_enabled = nullptr;
    QLabel* m_seen = nullptr;
    int m_pictures = 0;
};

} // namespace

MURALO_PLUGIN(Example, kInfo)
