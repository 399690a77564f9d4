// TEMPORARY stand-in until the real backends land.
#include "platform/DesktopTools.h"
namespace muralo::platform {
namespace {
// Every desktop gets this icon switch: Unsupported and SetVisible both return the same non-empty
// text, so callers take the switch as unavailable and never as done.
class NoIcons : public DesktopIcons {
public:
    std::string Unsupported() const override { return "stub"; }
    std::string SetVisible(bool) override { return "stub"; }
};
class NoModes : public DisplayModes {
public:
    std::string Unsupported() const override { return "stub"; }
    std::vector<DisplayMode> List() override { return {}; }
    std::optional<DisplayMode> Current() override { return {}; }
    // A default ChangeResult has the outcome Failed and an empty detail. ChangeAsync is not
    // overridden, so the base class version runs Change.
    ChangeResult Change(const DisplayMode&) override { return {}; }
};
} // namespace
std::unique_ptr<DesktopIcons> CreateDesktopIcons(const SessionInfo&, ToolOptions) {
    return std::make_unique<NoIcons>();
}
std::unique_ptr<DisplayModes> CreateDisplayModes(const SessionInfo&, ToolOptions) {
    return std::make_unique<NoModes>();
}
std::vector<std::string> ModeTexts(const std::vector<DisplayMode>&) {
    return {};
}
std::string OpenDisplaySettings(const SessionInfo&, const ToolRunner&) {
    return "stub";
}
// Both folders come back empty, so paths built from them have no folder in front.
XdgDirs XdgDirs::FromEnvironment() {
    return {};
}
Autostart::Autostart(XdgDirs dirs) : m_dirs(std::move(dirs)) {}
std::string Autostart::EntryPath() const {
    return {};
}
std::string Autostart::Set(bool, const std::string&) const {
    return "stub";
}
// Autostart always reads as off, whatever the entry files hold.
bool Autostart::IsOn() const {
    return false;
}
std::string RegisterFileType(const XdgDirs&, const std::string&, const std::vector<IconImage>&, const ToolRunner&) {
    return "stub";
}
std::string DesktopEntryExec(const std::string& p) {
    return p;
}
} // namespace muralo::platform
