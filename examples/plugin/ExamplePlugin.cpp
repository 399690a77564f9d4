// A minimal Muralo plug-in: a settings page with one switch, and, while it is on, every wallpaper
// centred on a dark grey background. Copy it as the start of your own module; README.md says how
// modules are built and where Muralo looks for them.
//
// It shows the parts every plug-in has: the info record, a settings form made when MainForm is first
// called, the enabled state behind Active/SetActive, and the look at each new picture in
// OnBeforeWallpaperChanged. Make no widget in the constructor, Activate or OnBeforeWallpaperChanged: a
// run that only sets a wallpaper ("muralo PICTURE" that ends at once) has no widgets at all, and never
// asks for the form. muralo/ModuleKit.h turns the class into the module's exports; the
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
    // The host only re-parents the form; it stays the plug-in's.
    ~Example() override { delete m_form.data(); }

    QWidget* MainForm() override {
        if (!m_form) {
            m_form = new QWidget;
            m_form->setObjectName(QStringLiteral("ExampleSettings"));
            auto* layout = new QVBoxLayout(m_form);
            m_enabledBox = new QCheckBox(QStringLiteral("Centre every picture on dark grey"), m_form);
            m_enabledBox->setObjectName(QStringLiteral("Enabled"));
            m_enabledBox->setChecked(m_enabled);
            QObject::connect(m_enabledBox, &QCheckBox::toggled, m_form, [this](bool on) { m_enabled = on; });
            m_seen = new QLabel(m_form);
            m_seen->setObjectName(QStringLiteral("Seen"));
            layout->addWidget(m_enabledBox);
            layout->addWidget(m_seen);
            layout->addStretch();
            m_form->move(0, 0);
            m_form->hide();
            ShowCount();
        }
        return m_form;
    }
    // A real plug-in reads its section of InstallPath + "muralo.ini" in Activate; this one starts disabled.
    bool Active() override { return m_enabled; }
    void SetActive(bool enabled) override {
        m_enabled = enabled;
        if (m_form)
            m_enabledBox->setChecked(enabled);
    }

    // Called for every new wallpaper whether the plug-in is enabled or not: it checks for itself.
    bool OnBeforeWallpaperChanged(MuraloSurface*, std::int32_t, std::int32_t, MuraloCommandQueue* queue,
                                  const char*) override {
        ++m_pictures;
        ShowCount();
        if (!m_enabled)
            return true;
        // The queue keeps the first command of each kind, and plug-ins add theirs before the host.
        queue->Add(queue->self, MURALO_COMMAND_PLACEMENT, "", kCenter);
        queue->Add(queue->self, MURALO_COMMAND_COLOR, "1", kDarkGrey);
        return true;
    }

private:
    void ShowCount() {
        if (m_form)
            m_seen->setText(QStringLiteral("Pictures seen: %1").arg(m_pictures));
    }

    bool m_enabled = false;
    int m_pictures = 0;
    // The form, once asked for; the program may destroy it with its own dialog.
    QPointer<QWidget> m_form;
    QCheckBox* m_enabledBox = nullptr;
    QLabel* m_seen = nullptr;
};

} // namespace

MURALO_PLUGIN(Example, kInfo)
