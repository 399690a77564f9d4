/*
 * Sets the X root window's background and answers questions about the screen. X11Wallpaper draws
 * the picture, centred over a fill colour, into a server-side pixmap on a connection of its own.
 * It then publishes the pixmap in the root properties and keeps it alive after disconnecting.
 * X11Screen keeps a lazily opened Xlib connection for size, monitors and work areas, plus a
 * separate xcb connection for the panels' struts. Monitors come from the RandR 1.5 monitor list
 * with each monitor's EDID identity, primary first. Their work areas come from the window
 * manager's per-monitor rectangles, else the struts, else the desktop-wide work area.
 */
#include "platform/x11/X11Desktop.h"

#include "log/Trace.h"
#include "platform/Deliver.h"
#include "platform/x11/Edid.h"
#include "platform/x11/Struts.h"

#include <QImage>
#include <QSysInfo>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

// Xlib defines macros (Status) that Qt headers must not see first.
#include "platform/x11/ErrorTrap.h"

namespace muralo::platform {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr OpenDisplay(const std::string& name) {
    // An empty name passes nullptr, so Xlib falls back to the DISPLAY environment variable.
    return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

std::string DisplayLabel(const std::string& name) {
    if (!name.empty())
        return name;
    const char* env = std::getenv("DISPLAY");
    return env ? env : "(DISPLAY not set)";
}

// 32-bit CARDINAL/PIXMAP property values; Xlib hands format-32 items over as longs.
std::vector<unsigned long> ReadLongs(Display* display, Window window, Atom property, Atom type, long maxItems) {
    std::vector<unsigned long> values;
    // The callers intern atoms only if they exist, so None means the property was never set
    // anywhere and the result is empty.
    if (property == None)
        return values;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // A type or format other than the one asked for yields no values rather than misread ones. At
    // most maxItems items are read.
    if (XGetWindowProperty(display, window, property, 0, maxItems, False, type, &actualType, &actualFormat, &count,
                           &remaining, &data) == Success &&
        data && actualType == type && actualFormat == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

// Scales an 8-bit channel to the width of the mask, rounding to nearest. For a 5-bit mask 0xf800,
// the shift is 11 and the maximum 31, so 200 gives (200*31+127)/255 = 24, and 24<<11 = 0xc000.
unsigned long ScaleToMask(unsigned long channel, unsigned long mask) {
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long maximum = mask >> shift;
    return ((channel * maximum + 127) / 255) << shift;
}

unsigned long PixelFor(const Visual* visual, QRgb rgb) {
    return ScaleToMask(qRed(rgb), visual->red_mask) | ScaleToMask(qGreen(rgb), visual->green_mask) |
           ScaleToMask(qBlue(rgb), visual->blue_mask);
}

// Returns 0 when no format has that depth, which leaves the direct upload path unused.
int BitsPerPixelForDepth(Display* display, int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth)
            bits = formats[i].bits_per_pixel;
    }
    if (formats)
        XFree(formats);
    return bits;
}

struct Span {
    int source = 0; // first column/row of the picture that shows
    int target = 0; // where it lands on the screen
    int length = 0;
};

// The part of a picture of `picture` pixels that shows when centred on `screen` pixels.
Span CenteredSpan(int picture, int screen) {
    // With picture 1000 and screen 800, the offset is -100, giving source 100, target 0 and length
    // 800 (cropped). With picture 600 and screen 800, the offset is 100, giving source 0, target
    // 100 and length 600 (bordered).
    const int offset = (screen - picture) / 2;
    Span span;
    span.source = std::max(0, -offset);
    span.target = std::max(0, offset);
    span.length = std::max(0, std::min(picture - span.source, screen - span.target));
    return span;
}

// Uploads rows [top, top + rows) of the visible part in requests the server accepts.
void UploadBand(Display* display, Pixmap pixmap, GC gc, Visual* visual, int depth, bool direct, const QImage& picture,
                const Span& columns, int sourceRow, int targetRow, int rows) {
    // The XImage borrows the picture's rows without copying. Its width is the whole picture, and
    // XPutImage picks out the visible columns by columns.source.
    if (direct) {
        // Our memory layout exactly: 0xffRRGGBB words in host byte order.
        XImage image{};
        image.width = picture.width();
        image.height = rows;
        image.format = ZPixmap;
        image.data = const_cast<char*>(reinterpret_cast<const char*>(picture.constScanLine(sourceRow)));
        image.byte_order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst;
        image.bitmap_unit = 32;
        image.bitmap_bit_order = image.byte_order;
        image.bitmap_pad = 32;
        image.depth = depth;
        image.bytes_per_line = static_cast<int>(picture.bytesPerLine());
        image.bits_per_pixel = 32;
        image.red_mask = 0xff0000;
        image.green_mask = 0xff00;
        image.blue_mask = 0xff;
        if (XInitImage(&image))
            XPutImage(display, pixmap, gc, &image, columns.source, 0, columns.target, targetRow,
                      static_cast<unsigned>(columns.length), static_cast<unsigned>(rows));
        return;
    }
    // Any other TrueColor layout (e.g. 16 bits): let Xlib pack each pixel.
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(columns.length), static_cast<unsigned>(rows), 32, 0);
    if (!image)
        return;
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * rows));
    if (image->data) {
        for (int y = 0; y < rows; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(sourceRow + y));
            for (int x = 0; x < columns.length; ++x)
                XPutPixel(image, x, y, PixelFor(visual, line[columns.source + x]));
        }
        XPutImage(display, pixmap, gc, image, 0, 0, columns.target, targetRow, static_cast<unsigned>(columns.length),
                  static_cast<unsigned>(rows));
    }
    XDestroyImage(image);
}

ApplyResult Failure(std::string message) {
    Trace("x11 wallpaper: " + message);
    return {false, std::move(message)};
}

} // namespace

X11Wallpaper::X11Wallpaper(std::string displayName) : displayName_(std::move(displayName)) {}

// Each run builds its own X11Wallpaper from copies of the display name and request. The worker
// thus opens its own connection and touches no state of this object.
void X11Wallpaper::ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) {
    ApplyOnWorker(
        [name = displayName_, request = std::move(request)] {
            // A null QImage becomes a null pointer, so PictureToApply reads the picture file
            // instead.
            const QImage* pixels = request.pixels.isNull() ? nullptr : &request.pixels;
            return X11Wallpaper(name).Apply(request.pictureFile, pixels, request.fillColorBGR);
        },
        context, std::move(done));
}

ApplyResult X11Wallpaper::Apply(const std::string& pictureFile, const QImage* pixels, std::uint32_t fillColorBGR) {
    QImage picture = PictureToApply(pictureFile, pixels);
    if (picture.isNull())
        return Failure("cannot read the picture " + pictureFile);
    // Both kept formats have 32-bit QRgb scanlines, which both upload paths read word by word.
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);

    // A connection of our own: the close-down mode set at the end applies to all its resources.
    auto display = OpenDisplay(displayName_);
    if (!display)
        return Failure("cannot open the X display " + DisplayLabel(displayName_));
    Display* dpy = display.get();
    ErrorTrap trap(dpy);

    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    const int width = DisplayWidth(dpy, screen);
    const int height = DisplayHeight(dpy, screen);
    const int depth = DefaultDepth(dpy, screen);
    Visual* visual = DefaultVisual(dpy, screen);
    // PixelFor builds pixels from the colour masks, which a palette-based visual does not use in
    // that way.
    if (visual->c_class != TrueColor && visual->c_class != DirectColor)
        return Failure("the X screen's visual is not TrueColor; the root background is left as it is");
    // Direct means the server's pixels are exactly 32-bit 0xRRGGBB words, the layout of the QImage
    // rows.
    const bool direct = visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 && visual->blue_mask == 0xff &&
                        BitsPerPixelForDepth(dpy, depth) == 32;

    const Pixmap pixmap = XCreatePixmap(dpy, root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                        static_cast<unsigned>(depth));
    GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
    const Span columns = CenteredSpan(picture.width(), width);
    const Span rows = CenteredSpan(picture.height(), height);
    // The fill is only needed when the picture leaves a border. fillColorBGR keeps red in the low
    // byte, so 0x0000ff is red.
    if (columns.length < width || rows.length < height) {
        const QRgb fill = qRgb(fillColorBGR & 0xff, (fillColorBGR >> 8) & 0xff, (fillColorBGR >> 16) & 0xff);
        XSetForeground(dpy, gc, PixelFor(visual, fill));
        XFillRectangle(dpy, pixmap, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    if (columns.length > 0 && rows.length > 0) {
        // Splits the upload so that each request stays under the server's limit, which counts
        // 4-byte units. For example, a limit of 262143 units gives 1048508 bytes, and at 1920
        // columns (7680 bytes per row) that is 136 rows per band. At least one row is always sent.
        long maxRequest = XExtendedMaxRequestSize(dpy);
        if (maxRequest == 0)
            maxRequest = XMaxRequestSize(dpy);
        constexpr long kRequestHeader = 64;
        const long bytesPerRow = static_cast<long>(columns.length) * 4;
        const int bandRows = static_cast<int>(
            std::max(1L, std::min<long>(rows.length, (maxRequest * 4 - kRequestHeader) / bytesPerRow)));
        for (int done = 0; done < rows.length; done += bandRows) {
            const int count = std::min(bandRows, rows.length - done);
            UploadBand(dpy, pixmap, gc, visual, depth, direct, picture, columns, rows.source + done, rows.target + done,
                       count);
        }
    }
    XFreeGC(dpy, gc);
    // The pixmap is freed on failure because nothing refers to it yet.
    if (!trap.SyncClean()) {
        const auto reason = trap.LastError();
        XFreePixmap(dpy, pixmap);
        return Failure("the X server refused the wallpaper pixmap: " + reason);
    }

    // Equal atoms mean a setter retained the old pixmap for us to release (the Esetroot convention).
    const Atom oldRootAtom = XInternAtom(dpy, "_XROOTPMAP_ID", True);
    const Atom oldEsetrootAtom = XInternAtom(dpy, "ESETROOT_PMAP_ID", True);
    if (oldRootAtom != None && oldEsetrootAtom != None) {
        const auto rootIds = ReadLongs(dpy, root, oldRootAtom, XA_PIXMAP, 1);
        const auto esetrootIds = ReadLongs(dpy, root, oldEsetrootAtom, XA_PIXMAP, 1);
        // Both properties naming the same non-zero pixmap means an earlier setter kept its
        // resources for the next one to release. XKillClient on that id frees them.
        if (rootIds.size() == 1 && esetrootIds.size() == 1 && rootIds[0] == esetrootIds[0] && rootIds[0] != None)
            XKillClient(dpy, rootIds[0]);
        // The call only clears the error count, so a failed kill does not fail the next check.
        trap.SyncClean(); // an owner that is already gone is no failure
    }

    // These atoms are interned with creation, because the properties are about to be written.
    const Atom rootAtom = XInternAtom(dpy, "_XROOTPMAP_ID", False);
    const Atom esetrootAtom = XInternAtom(dpy, "ESETROOT_PMAP_ID", False);
    const unsigned long id = pixmap;
    XChangeProperty(dpy, root, rootAtom, XA_PIXMAP, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id),
                    1);
    XChangeProperty(dpy, root, esetrootAtom, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&id), 1);
    XSetWindowBackgroundPixmap(dpy, root, pixmap);
    // Clearing the root window repaints it now with the new background.
    XClearWindow(dpy, root);
    if (!trap.SyncClean()) {
        const auto reason = trap.LastError();
        XFreePixmap(dpy, pixmap);
        return Failure("the X server refused the root background: " + reason);
    }
    // Keeps the pixmap alive after we disconnect, so _XROOTPMAP_ID stays readable.
    XSetCloseDownMode(dpy, RetainPermanent);
    if (!trap.SyncClean())
        return Failure("the X server did not keep the wallpaper pixmap: " + trap.LastError());
    return {true, {}};
}

// Has to run before any other Xlib call in the process, since pictures are uploaded on a worker
// while monitors are read on the GUI thread.
void UseXlibFromThreads() {
    XInitThreads();
}

X11Screen::X11Screen(std::string displayName) : displayName_(std::move(displayName)) {}

X11Screen::~X11Screen() {
    if (display_)
        XCloseDisplay(display_);
    if (xcb_)
        xcb_disconnect(xcb_);
}

// A connection in an error state is dropped and a new one tried. xcb_connect returns an object
// even on failure, which still needs xcb_disconnect. Null here means the struts are skipped.
xcb_connection_t* X11Screen::StrutConnection() {
    if (xcb_ && xcb_connection_has_error(xcb_)) {
        xcb_disconnect(xcb_);
        xcb_ = nullptr;
    }
    if (!xcb_) {
        xcb_ = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), nullptr);
        if (xcb_connection_has_error(xcb_)) {
            Trace("Cannot open the X display " + DisplayLabel(displayName_) + " for the panels' struts", 1);
            xcb_disconnect(xcb_);
            xcb_ = nullptr;
        }
    }
    return xcb_;
}

// Opened on first use and kept until destruction. A failed open is retried, and traced, on each
// later call.
Display* X11Screen::Connection() {
    if (!display_)
        display_ = OpenDisplay(displayName_).release();
    if (!display_)
        Trace("Cannot open the X display " + DisplayLabel(displayName_), 1);
    return display_;
}

namespace {

// The root window's size as the server has it now: Xlib's DisplayWidth keeps the size the connection
// started with, and a screen mode may have changed since.
QRect RootRect(Display* dpy, Window root) {
    Window rootReturn = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // A failed geometry query gives an empty rectangle. The origin is always 0,0.
    if (!XGetGeometry(dpy, root, &rootReturn, &x, &y, &width, &height, &border, &depth))
        return {};
    return QRect(0, 0, static_cast<int>(width), static_cast<int>(height));
}

} // namespace

QSize X11Screen::Size() {
    Display* dpy = Connection();
    return dpy ? RootRect(dpy, DefaultRootWindow(dpy)).size() : QSize();
}

namespace {

constexpr long kMaxDesktops = 64;

std::size_t CurrentDesktop(Display* dpy, Window root) {
    const auto current = ReadLongs(dpy, root, XInternAtom(dpy, "_NET_CURRENT_DESKTOP", True), XA_CARDINAL, 1);
    // A window manager that publishes no current desktop is treated as being on desktop 0.
    return current.empty() ? 0 : current[0];
}

std::vector<QRect> Rects(const std::vector<unsigned long>& values) {
    std::vector<QRect> rects;
    // Items are read in groups of x, y, width, height. A trailing incomplete group is dropped.
    for (std::size_t i = 0; i + 4 <= values.size(); i += 4)
        rects.emplace_back(static_cast<int>(values[i]), static_cast<int>(values[i + 1]),
                           static_cast<int>(values[i + 2]), static_cast<int>(values[i + 3]));
    return rects;
}

// The window manager's _NET_WORKAREA entry for the current desktop; empty when it publishes none.
QRect NetWorkArea(Display* dpy, Window root) {
    const auto areas =
        Rects(ReadLongs(dpy, root, XInternAtom(dpy, "_NET_WORKAREA", True), XA_CARDINAL, 4 * kMaxDesktops));
    const std::size_t desktop = CurrentDesktop(dpy, root);
    // The property holds one rectangle per desktop, so desktop 2 uses values 8 to 11. A desktop
    // beyond the list gives an empty rectangle.
    return desktop < areas.size() ? areas[desktop] : QRect();
}

// Per-monitor work areas of the current desktop, where the window manager publishes them (Mutter does).
std::vector<QRect> GtkWorkAreas(Display* dpy, Window root) {
    // The property's name carries the desktop number, for example "_GTK_WORKAREAS_D0" for desktop
    // 0.
    const std::string name = "_GTK_WORKAREAS_D" + std::to_string(CurrentDesktop(dpy, root));
    return Rects(ReadLongs(dpy, root, XInternAtom(dpy, name.c_str(), True), XA_CARDINAL, 4 * kMaxDesktops));
}

// A 32-bit property of each window, `count` items at most; replies come in the order asked.
std::vector<std::vector<unsigned long>> PropertyOfEach(xcb_connection_t* c, const std::vector<xcb_window_t>& windows,
                                                       xcb_atom_t property, xcb_atom_t type, std::uint32_t count) {
    // One entry per window in the same order, empty where a window has no such property, so
    // callers can index by window.
    std::vector<std::vector<unsigned long>> values(windows.size());
    if (property == XCB_ATOM_NONE)
        return values;
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    // Every request goes out before any reply is awaited, costing one round trip rather than one
    // per window.
    for (const xcb_window_t window : windows)
        cookies.push_back(xcb_get_property(c, 0, window, property, type, 0, count));
    for (std::size_t i = 0; i < windows.size(); ++i) {
        xcb_generic_error_t* error = nullptr; // a window that went meanwhile
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookies[i], &error);
        if (reply && reply->format == 32 && reply->type == type) {
            const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            // The value length is in bytes, so dividing by 4 gives the number of 32-bit items.
            values[i].assign(items, items + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        std::free(error);
    }
    return values;
}

// Every strut the panels publish: those of the window manager's clients (_NET_CLIENT_LIST), or of the
// root's children where no window manager lists them; _NET_WM_STRUT where a window has no partial one.
std::vector<Strut> PanelStruts(xcb_connection_t* c, xcb_window_t root, const QSize& screen) {
    const char* const names[] = {"_NET_CLIENT_LIST", "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT"};
    xcb_intern_atom_cookie_t cookies[3];
    for (int i = 0; i < 3; ++i)
        cookies[i] = xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t atoms[3] = {XCB_ATOM_NONE, XCB_ATOM_NONE, XCB_ATOM_NONE};
    for (int i = 0; i < 3; ++i) {
        if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr)) {
            atoms[i] = reply->atom;
            std::free(reply);
        }
    }
    if (atoms[1] == XCB_ATOM_NONE && atoms[2] == XCB_ATOM_NONE)
        return {}; // no window ever published a strut
    constexpr std::uint32_t kMaxClients = 4096;
    std::vector<xcb_window_t> windows;
    const auto clients = PropertyOfEach(c, {root}, atoms[0], XCB_ATOM_WINDOW, kMaxClients);
    // clients always has exactly one entry, the root's, because PropertyOfEach sizes its result by
    // the window list.
    for (const unsigned long client : clients.front())
        windows.push_back(static_cast<xcb_window_t>(client));
    if (windows.empty()) {
        if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            windows.assign(children, children + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
    }
    const auto partial = PropertyOfEach(c, windows, atoms[1], XCB_ATOM_CARDINAL, 12);
    const auto whole = PropertyOfEach(c, windows, atoms[2], XCB_ATOM_CARDINAL, 4);
    std::vector<Strut> struts;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // The partial strut is preferred. The whole-edge form is used when the partial one is
        // missing, has another item count, or has no positive width.
        Strut strut = StrutFromValues(partial[i], screen);
        if (strut.Empty())
            strut = StrutFromValues(whole[i], screen);
        if (!strut.Empty())
            struts.push_back(strut);
    }
    return struts;
}

// The monitor's part of the desktop without panels: the window manager's own rectangle for that
// monitor, else the monitor less the struts that overlap it (what window managers do themselves: the
// desktop-wide work area is cut to the monitor with the least room), else the desktop-wide work area cut
// to the monitor; the whole monitor when none leaves any.
QRect MonitorWorkArea(const QRect& monitor, const std::vector<QRect>& perMonitor, const QSize& screen,
                      const std::vector<Strut>& struts, const QRect& desktopWide) {
    QRect best;
    // The largest rectangle lying wholly inside this monitor wins. Rectangles for other monitors
    // fail the contains test. Areas are compared as long long so that large sizes cannot overflow
    // int.
    for (const QRect& area : perMonitor) {
        if (!area.isEmpty() && monitor.contains(area) &&
            static_cast<long long>(area.width()) * area.height() > static_cast<long long>(best.width()) * best.height())
            best = area;
    }
    if (best.isEmpty() && !struts.empty())
        best = StrutWorkArea(monitor, screen, struts);
    // Used when neither per-monitor rectangles nor struts leave any room.
    if (best.isEmpty())
        best = desktopWide.intersected(monitor);
    return best.isEmpty() ? monitor : best;
}

std::string AtomName(Display* dpy, Atom atom) {
    // None gives "" without asking the server.
    char* name = atom == None ? nullptr : XGetAtomName(dpy, atom);
    std::string text = name ? name : "";
    if (name)
        XFree(name);
    return text;
}

// The EDID the output's driver publishes; empty when there is none.
EdidIdentity OutputEdid(Display* dpy, RROutput output) {
    const Atom edidAtom = XInternAtom(dpy, "EDID", True);
    if (edidAtom == None)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, but EDID data arrives in format 8, so count is in
    // bytes.
    constexpr long kMaxEdidLongs = 256; // 1 KiB: the base block and its extensions
    EdidIdentity identity;
    if (XRRGetOutputProperty(dpy, output, edidAtom, 0, kMaxEdidLongs, False, False, AnyPropertyType, &type, &format,
                             &count, &remaining, &data) == Success &&
        data && format == 8)
        identity = ParseEdid(data, count);
    if (data)
        XFree(data);
    return identity;
}

bool HasMonitorList(Display* dpy) {
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // XRRGetMonitors needs RandR 1.5 or newer.
    return XRRQueryExtension(dpy, &eventBase, &errorBase) && XRRQueryVersion(dpy, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 5));
}

} // namespace

QRect X11Screen::WorkArea() {
    Display* dpy = Connection();
    if (!dpy)
        return {};
    const Window root = DefaultRootWindow(dpy);
    const QRect whole = RootRect(dpy, root);
    const QRect clipped = NetWorkArea(dpy, root).intersected(whole);
    // The work area is clipped to the root's current size. A missing or outside area gives the
    // whole root.
    return clipped.isEmpty() ? whole : clipped;
}

std::vector<Monitor> X11Screen::Monitors() {
    Display* dpy = Connection();
    if (!dpy || !HasMonitorList(dpy))
        return Screen::Monitors();
    const Window root = DefaultRootWindow(dpy);
    std::vector<Monitor> monitors;
    {
        // An output that goes away while we ask is no reason to end the program.
        ErrorTrap trap(dpy);
        int count = 0;
        // True asks for active monitors only.
        XRRMonitorInfo* infos = XRRGetMonitors(dpy, root, True, &count);
        for (int i = 0; infos && i < count; ++i) {
            const XRRMonitorInfo& info = infos[i];
            // Zero-sized entries are skipped because they cannot hold a wallpaper.
            if (info.width <= 0 || info.height <= 0)
                continue;
            Monitor monitor;
            monitor.connector = AtomName(dpy, info.name);
            monitor.geometry = QRect(info.x, info.y, info.width, info.height);
            monitor.primary = info.primary;
            // The identity comes from the monitor's first output only.
            if (info.noutput > 0) {
                const EdidIdentity edid = OutputEdid(dpy, info.outputs[0]);
                monitor.make = edid.make;
                monitor.model = edid.model;
                monitor.serial = edid.serial;
            }
            monitors.push_back(std::move(monitor));
        }
        if (infos)
            XRRFreeMonitors(infos);
        // Monitors read before an error are still kept; the error is only traced.
        if (!trap.SyncClean())
            Trace("X11 monitors: the server refused a question about them: " + trap.LastError(), 1);
    }
    if (monitors.empty())
        return Screen::Monitors();

    // Moves primaries to the front while keeping the server's order among the rest.
    std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
    // Exactly one primary: the server may mark none, or two when an automatic monitor keeps the flag.
    for (std::size_t i = 0; i < monitors.size(); ++i)
        monitors[i].primary = i == 0;
    MarkTwins(monitors);

    std::vector<QRect> geometries;
    for (const auto& monitor : monitors)
        geometries.push_back(monitor.geometry);
    const auto areas = WorkAreas(geometries);
    // WorkAreas returns nothing without a connection. Bounding the loop by both sizes leaves those
    // monitors' workArea untouched.
    for (std::size_t i = 0; i < monitors.size() && i < areas.size(); ++i)
        monitors[i].workArea = areas[i];
    return monitors;
}

std::vector<QRect> X11Screen::WorkAreas(const std::vector<QRect>& monitors) {
    Display* dpy = Connection();
    if (!dpy)
        return {};
    const Window root = DefaultRootWindow(dpy);
    // These inputs are read once and shared by every monitor's work area.
    const auto perMonitor = GtkWorkAreas(dpy, root);
    const QRect desktopWide = NetWorkArea(dpy, root);
    const QSize screen = RootRect(dpy, root).size();
    std::vector<Strut> struts;
    // Without an xcb connection there are no struts, and MonitorWorkArea falls through to the
    // desktop-wide area.
    if (xcb_connection_t* c = StrutConnection())
        struts = PanelStruts(c, static_cast<xcb_window_t>(root), screen);
    std::vector<QRect> areas;
    for (const QRect& monitor : monitors)
        areas.push_back(MonitorWorkArea(monitor, perMonitor, screen, struts, desktopWide));
    return areas;
}

} // namespace muralo::platform
