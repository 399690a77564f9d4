/*
 * Lists, reports and changes the display modes of one RandR output: the primary output, or else
 * the first connected output that has modes. Every call opens a fresh connection through
 * OpenOutput, so each answer reflects the server as it is right then. The Output struct owns the
 * connection and the RandR replies, and frees them through its deleters. Change picks the mode of
 * the wanted on-screen size whose refresh is nearest the wanted one, and checks that the screen
 * can still hold every lit CRTC. Apply then grows the screen, sets the CRTC and shrinks the
 * screen, all under a server grab.
 */
#include "platform/x11/X11Modes.h"

#include "log/Trace.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Xlib defines macros (Status) that Qt headers must not see first.
#include "platform/x11/ErrorTrap.h"

namespace muralo::platform {

namespace {

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct FreeResources {
    void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct FreeOutput {
    void operator()(XRROutputInfo* info) const { XRRFreeOutputInfo(info); }
};
struct FreeCrtc {
    void operator()(XRRCrtcInfo* info) const { XRRFreeCrtcInfo(info); }
};
using CrtcPtr = std::unique_ptr<XRRCrtcInfo, FreeCrtc>;

// Refresh in Hz is dotClock / (hTotal × lines). For example, 148500000 / (2200 × 1125) = 60.0.
// Double scan doubles the lines and interlace halves them, and a zero hTotal or line count gives
// 0.
double RefreshOf(const XRRModeInfo& mode) {
    double lines = mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan)
        lines *= 2;
    if (mode.modeFlags & RR_Interlace)
        lines /= 2;
    return mode.hTotal && lines > 0 ? static_cast<double>(mode.dotClock) / (mode.hTotal * lines) : 0.0;
}

std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// The output whose modes are listed and changed, as the server describes it right now.
struct Output {
    std::unique_ptr<Display, CloseDisplay> display;
    std::unique_ptr<XRRScreenResources, FreeResources> resources;
    std::unique_ptr<XRROutputInfo, FreeOutput> info;
    CrtcPtr crtc;      // null while the output is off
    std::string error; // why the members above are not usable

    // A linear search of the screen resources' mode list. It returns null when the id is not
    // listed there.
    const XRRModeInfo* Mode(RRMode id) const {
        for (int i = 0; i < resources->nmode; ++i) {
            if (resources->modes[i].id == id)
                return &resources->modes[i];
        }
        return nullptr;
    }

    // A mode as it appears on the screen: a quarter turn swaps its sides.
    DisplayMode Shown(const XRRModeInfo& mode) const {
        // A null CRTC (the output is off) counts as unturned. On a CRTC rotated 90°, a 1920x1080
        // mode is reported as 1080x1920.
        const bool turned = crtc && (crtc->rotation & (RR_Rotate_90 | RR_Rotate_270));
        const int width = static_cast<int>(turned ? mode.height : mode.width);
        const int height = static_cast<int>(turned ? mode.width : mode.height);
        return {width, height, DefaultDepth(display.get(), DefaultScreen(display.get())), RefreshOf(mode)};
    }
};

// On failure only `error` is set, and the members after the failing step stay null, so callers
// test `error` first.
Output OpenOutput(const std::string& displayName) {
    Output output;
    output.display.reset(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str()));
    if (!output.display) {
        output.error = "cannot open the X display " + displayName;
        return output;
    }
    Display* display = output.display.get();
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // RandR 1.0 and 1.1 are turned away, because the output and CRTC calls below need 1.2.
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
        (major == 1 && minor < 2)) {
        output.error = "the X server has no RandR 1.2";
        return output;
    }
    const Window root = DefaultRootWindow(display);
    // The cached configuration first; asking the hardware again can take a noticeable time.
    for (const bool poll : {false, true}) {
        output.resources.reset(poll ? XRRGetScreenResources(display, root)
                                    : XRRGetScreenResourcesCurrent(display, root));
        if (!output.resources)
            continue;
        // The primary output goes first so it wins. It is None when no primary is set, and is then
        // skipped. A primary listed twice does no harm, because the first match breaks the loop.
        std::vector<RROutput> candidates{XRRGetOutputPrimary(display, root)};
        candidates.insert(candidates.end(), output.resources->outputs,
                          output.resources->outputs + output.resources->noutput);
        for (const RROutput id : candidates) {
            if (id == None)
                continue;
            output.info.reset(XRRGetOutputInfo(display, output.resources.get(), id));
            if (output.info && output.info->connection == RR_Connected && output.info->nmode > 0)
                break;
            // The reset means a non-null info after the loop always marks a connected output that
            // has modes.
            output.info.reset();
        }
        if (output.info)
            break;
    }
    if (!output.info) {
        output.error = "the X server reports no connected output with modes";
        return output;
    }
    // A CRTC of None means the output is off, and the crtc member then stays null.
    if (output.info->crtc != None)
        output.crtc.reset(XRRGetCrtcInfo(display, output.resources.get(), output.info->crtc));
    return output;
}

class X11DisplayModes : public DisplayModes {
public:
    explicit X11DisplayModes(std::string displayName) : displayName_(std::move(displayName)) {
        // Probed once at construction. Unsupported() keeps this answer even if the server changes
        // later.
        unsupported_ = OpenOutput(displayName_).error;
    }

    std::string Unsupported() const override { return unsupported_; }

    // Returns the output's modes in its own order, with sizes as shown under the current rotation,
    // or an empty list on any error.
    std::vector<DisplayMode> List() override {
        const auto output = Open();
        std::vector<DisplayMode> modes;
        if (!output.error.empty())
            return modes;
        for (int i = 0; i < output.info->nmode; ++i) {
            if (const XRRModeInfo* mode = output.Mode(output.info->modes[i]))
                modes.push_back(output.Shown(*mode));
        }
        return modes;
    }

    std::optional<DisplayMode> Current() override {
        const auto output = Open();
        if (!output.error.empty() || !output.crtc || output.crtc->mode == None)
            return std::nullopt;
        const XRRModeInfo* mode = output.Mode(output.crtc->mode);
        if (!mode)
            return std::nullopt;
        return output.Shown(*mode);
    }

    ChangeResult Change(const DisplayMode& wanted) override {
        const auto output = Open();
        if (!output.error.empty())
            return {Outcome::Failed, output.error};
        const std::string name = output.info->name;
        const auto size = SizeText(wanted.width, wanted.height);
        if (!output.crtc || output.crtc->mode == None)
            return {Outcome::NotSupported, "the output " + name + " is off"};
        const XRRModeInfo* current = output.Mode(output.crtc->mode);
        // Without a wanted refresh, the current mode's refresh is the target. For example, asking
        // for 1280x720 at 0 while running at 60 Hz picks the 1280x720 mode nearest 60. On equal
        // distances the strict < keeps the first such mode.
        const double refresh = wanted.refresh > 0 ? wanted.refresh : current ? RefreshOf(*current) : 0.0;
        const XRRModeInfo* best = nullptr;
        for (int i = 0; i < output.info->nmode; ++i) {
            const XRRModeInfo* mode = output.Mode(output.info->modes[i]);
            if (!mode)
                continue;
            const auto shown = output.Shown(*mode);
            // Sizes are compared as shown, so the wanted size is the rotated, on-screen one.
            if (shown.width != wanted.width || shown.height != wanted.height)
                continue;
            if (!best || std::abs(RefreshOf(*mode) - refresh) < std::abs(RefreshOf(*best) - refresh))
                best = mode;
        }
        if (!best)
            return {Outcome::NotSupported, size + " is not a mode of the output " + name};
        // Reports success without touching the server.
        if (best->id == output.crtc->mode)
            return {Outcome::Changed, size + " is already the mode of the output " + name};

        // The screen must still hold every other output where it is.
        Display* display = output.display.get();
        // This is the bounding box of this CRTC at its new size together with every other lit
        // CRTC. For example, this CRTC at x=0 going to 1280 wide, with another at x=1920 that is
        // 1920 wide, needs a screen 3840 wide.
        int needWidth = output.crtc->x + wanted.width;
        int needHeight = output.crtc->y + wanted.height;
        for (int i = 0; i < output.resources->ncrtc; ++i) {
            if (output.resources->crtcs[i] == output.info->crtc)
                continue;
            // CRTCs whose query fails or that are off add nothing.
            const CrtcPtr other(XRRGetCrtcInfo(display, output.resources.get(), output.resources->crtcs[i]));
            if (other && other->mode != None) {
                needWidth = std::max(needWidth, other->x + static_cast<int>(other->width));
                needHeight = std::max(needHeight, other->y + static_cast<int>(other->height));
            }
        }
        int minWidth = 0;
        int minHeight = 0;
        int maxWidth = 0;
        int maxHeight = 0;
        if (!XRRGetScreenSizeRange(display, DefaultRootWindow(display), &minWidth, &minHeight, &maxWidth, &maxHeight))
            return {Outcome::Failed, "the X server tells no screen size range"};
        // Out of range is refused before anything on the server changes.
        if (needWidth < minWidth || needHeight < minHeight || needWidth > maxWidth || needHeight > maxHeight)
            return {Outcome::NotSupported, "a " + SizeText(needWidth, needHeight) + " screen is outside the range " +
                                               SizeText(minWidth, minHeight) + " to " + SizeText(maxWidth, maxHeight) +
                                               " the X server allows"};
        return Apply(output, *best, needWidth, needHeight);
    }

private:
    Output Open() const {
        auto output = OpenOutput(displayName_);
        if (!output.error.empty())
            Trace("display modes: " + output.error);
        return output;
    }

    // A screen may not be smaller than a CRTC on it, so Apply first grows the screen to the larger
    // of old and needed, then sets the mode, then shrinks. From 1280x720 to 1920x1080 only the
    // grow happens. From 1920x1080 to 1280x720 only the shrink happens, after the mode is set. The
    // grab keeps other clients from acting between the steps.
    static ChangeResult Apply(const Output& output, const XRRModeInfo& mode, int width, int height) {
        Display* display = output.display.get();
        const int screen = DefaultScreen(display);
        const Window root = RootWindow(display, screen);
        const int oldWidth = DisplayWidth(display, screen);
        const int oldHeight = DisplayHeight(display, screen);
        const int oldWidthMm = DisplayWidthMM(display, screen);
        const int oldHeightMm = DisplayHeightMM(display, screen);
        // The physical size follows the pixels, so the reported resolution stays what it was.
        const auto resize = [&](int w, int h) {
            const auto mm = [](int pixels, int oldPixels, int oldMm) {
                // Millimetres per pixel come from the old size, or 96 dpi when the server reports
                // zero. For example, 508 mm over 1920 px gives 338.7, which rounds to 339 mm for
                // 1280 px. The result is never below 1 mm.
                const double perPixel = oldPixels > 0 && oldMm > 0 ? double(oldMm) / oldPixels : 25.4 / 96;
                return std::max(1, static_cast<int>(std::lround(pixels * perPixel)));
            };
            XRRSetScreenSize(display, root, w, h, mm(w, oldWidth, oldWidthMm), mm(h, oldHeight, oldHeightMm));
        };

        ErrorTrap trap(display);
        auto refused = [&trap]() -> std::string {
            // An empty string means the server accepted every request since the trap was set.
            return trap.SyncClean() ? std::string() : "the X server refused it: " + trap.LastError();
        };
        XGrabServer(display);
        const int grownWidth = std::max(oldWidth, width);
        const int grownHeight = std::max(oldHeight, height);
        const bool grows = grownWidth != oldWidth || grownHeight != oldHeight;
        std::string failure;
        if (grows) {
            resize(grownWidth, grownHeight);
            failure = refused();
        }
        if (failure.empty()) {
            // Only the mode changes; the CRTC keeps its position, rotation and outputs.
            const Status status = XRRSetCrtcConfig(display, output.resources.get(), output.info->crtc, CurrentTime,
                                                   output.crtc->x, output.crtc->y, mode.id, output.crtc->rotation,
                                                   output.crtc->outputs, output.crtc->noutput);
            failure = refused();
            // The status is examined only when no X error was raised.
            if (failure.empty() && status != RRSetConfigSuccess)
                failure = "the X server refused the mode (status " + std::to_string(status) + ")";
        }
        std::string note;
        if (failure.empty()) {
            if (width != grownWidth || height != grownHeight) {
                resize(width, height);
                note = refused(); // the mode is set; a screen left larger is only untidy
            }
        } else if (grows) {
            resize(oldWidth, oldHeight);
            refused();
        }
        XUngrabServer(display);
        // Flushes the ungrab so the server is released even if the connection stays open a little
        // longer.
        XSync(display, False);
        // The message uses the mode's unrotated size.
        const std::string what = SizeText(static_cast<int>(mode.width), static_cast<int>(mode.height)) + " on " +
                                 std::string(output.info->name);
        if (!failure.empty())
            return {Outcome::NotSupported, what + ": " + failure};
        return {Outcome::Changed,
                what + (note.empty() ? std::string() : " (the screen keeps its larger size: " + note + ")")};
    }

    std::string displayName_;
    std::string unsupported_;
};

} // namespace

// Construction opens the display once, to record why modes might be unsupported.
std::unique_ptr<DisplayModes> CreateX11DisplayModes(std::string displayName) {
    return std::make_unique<X11DisplayModes>(std::move(displayName));
}

} // namespace muralo::platform
