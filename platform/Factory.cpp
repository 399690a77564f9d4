/*
 * Creates the platform objects the program works through: the wallpaper backend chosen by name and
 * the screen description, either Qt's or X11's. PictureToApply and the default ApplyAsync give
 * every backend one way to get the pixels and to hand its result back through Deliver. A monitor's
 * identity comes from its make, model and serial, and MarkTwins flags monitors whose identity
 * repeats so that Id adds the connector to tell them apart. QtScreen reads Qt's screens in
 * physical pixels, asks an X11Screen it creates on first use for per-monitor work areas, and puts
 * the primary first before twins are marked.
 */
#include "log/Trace.h"
#include "platform/Deliver.h"
#include "platform/DesktopWallpaper.h"
#include "platform/Screen.h"
#include "platform/Session.h"
#include "platform/file/FileWallpaper.h"
#include "platform/gsettings/GSettingsWallpaper.h"
#include "platform/kde/KdeWallpaper.h"
#include "platform/wlroots/SwaybgWallpaper.h"
#include "platform/x11/X11Desktop.h"
#include "platform/xfce/XfceWallpaper.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <algorithm>
#include <tuple>

namespace muralo::platform {

// The in-memory picture wins whenever it holds pixels; otherwise the file is loaded, and a file
// that cannot be read gives a null image, which callers take as nothing to show.
QImage PictureToApply(const std::string& pictureFile, const QImage* pixels) {
    if (pixels && !pixels->isNull())
        return *pixels;
    QImage picture;
    picture.load(QString::fromStdString(pictureFile));
    return picture;
}

// The blocking hand-over still runs on the calling thread here; only the delivery of its result
// goes through Deliver to `context`. A null `pixels` image becomes nullptr so that the backend
// reads the file, and zero or one monitor takes Apply.
void DesktopWallpaper::ApplyAsync(ApplyRequest request, QObject* context, ApplyDone done) {
    const QImage* pixels = request.pixels.isNull() ? nullptr : &request.pixels;
    ApplyResult result = request.monitors.size() > 1
                             ? ApplyMonitors(request.pictureFile, pixels, request.fillColorBGR, request.monitors)
                             : Apply(request.pictureFile, pixels, request.fillColorBGR);
    Deliver(context, std::move(done), std::move(result));
}

std::string Monitor::Id() const {
    // The EDID names the monitor itself wherever it is plugged in; the connector is all a monitor
    // without one (a virtual or dummy output) has.
    if (make.empty() && model.empty() && serial.empty())
        return connector;
    std::string id = make;
    // Example: two monitors that both report make "ACME", model "X1" and serial "123" are twins,
    // so their ids become "ACME X1 123 DP-1" and "ACME X1 123 DP-2"; empty parts add no extra
    // space.
    for (const std::string* part : {&model, &serial, twin ? &connector : nullptr}) {
        if (part && !part->empty())
            id += (id.empty() ? "" : " ") + *part;
    }
    return id;
}

void MarkTwins(std::vector<Monitor>& monitors) {
    const auto identity = [](const Monitor& m) { return std::tie(m.make, m.model, m.serial); };
    for (auto& monitor : monitors) {
        // Reset on every call, so a monitor stops being a twin once its duplicate is no longer in
        // the list.
        monitor.twin = false;
        if (monitor.make.empty() && monitor.model.empty() && monitor.serial.empty())
            continue; // its id is the connector already
        for (const auto& other : monitors) {
            if (&other != &monitor && identity(other) == identity(monitor))
                monitor.twin = true;
        }
    }
}

// The whole screen as one primary monitor at 0,0, with its work area cut to the screen. An empty
// cut, such as an unknown work area, falls back to the whole screen; an empty size gives no
// monitors at all.
std::vector<Monitor> Screen::Monitors() {
    const QSize size = Size();
    if (size.isEmpty())
        return {};
    Monitor whole;
    whole.geometry = QRect(QPoint(0, 0), size);
    whole.workArea = WorkArea().intersected(whole.geometry);
    if (whole.workArea.isEmpty())
        whole.workArea = whole.geometry;
    whole.primary = true;
    return {whole};
}

namespace {

// Qt's view of the screens, the primary one for the size; on Wayland the work area is the whole screen, since no
// protocol tells clients about panels.
class QtScreen : public Screen {
public:
    QSize Size() override {
        const QScreen* screen = Primary();
        // Qt gives logical pixels, and the device pixel ratio turns them into physical ones:
        // 1280x720 at a ratio of 1.5 gives 1920x1080.
        return screen ? (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize() : QSize();
    }
    QRect WorkArea() override {
        const QScreen* screen = Primary();
        if (!screen)
            return {};
        // The available area is first moved to the screen's own origin, so the work area is
        // relative to the primary screen's top-left corner, as Size is.
        return Physical(screen->availableGeometry().translated(-screen->geometry().topLeft()),
                        screen->devicePixelRatio());
    }

    std::vector<Monitor> Monitors() override {
        if (!Primary())
            return {};
        std::vector<Monitor> monitors;
        for (const QScreen* screen : QGuiApplication::screens()) {
            Monitor monitor;
            monitor.connector = screen->name().toStdString();
            monitor.make = screen->manufacturer().toStdString();
            monitor.model = screen->model().toStdString();
            monitor.serial = screen->serialNumber().toStdString();
            // Each screen's own ratio, its position included: on Wayland every output has its own scale.
            const qreal ratio = screen->devicePixelRatio();
            monitor.geometry = Physical(screen->geometry(), ratio);
            monitor.workArea = Physical(screen->availableGeometry(), ratio).intersected(monitor.geometry);
            if (monitor.workArea.isEmpty())
                monitor.workArea = monitor.geometry;
            monitor.primary = screen == QGuiApplication::primaryScreen();
            // Screens with no area are left out.
            if (!monitor.geometry.isEmpty())
                monitors.push_back(std::move(monitor));
        }
        if (X11Screen* x11 = X11()) {
            // Qt cuts every monitor by the work area of the whole desktop: the panels on each say better.
            std::vector<QRect> geometries;
            for (const auto& monitor : monitors)
                geometries.push_back(monitor.geometry);
            // Areas are matched to monitors by index; when fewer areas come back, the remaining
            // monitors keep Qt's work area.
            const auto areas = x11->WorkAreas(geometries);
            for (std::size_t i = 0; i < monitors.size() && i < areas.size(); ++i)
                monitors[i].workArea = areas[i];
        }
        // The primary monitor comes first, and the others keep Qt's order among themselves.
        std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
        MarkTwins(monitors);
        return monitors;
    }

private:
    // The X server behind Qt's screens on an X11 session; null elsewhere.
    X11Screen* X11() {
        // Checked only once: on any platform other than xcb, x11_ stays null for the object's
        // life, so later calls cost nothing.
        if (!x11Checked_) {
            x11Checked_ = true;
            if (QGuiApplication::platformName() == QLatin1String("xcb"))
                x11_ = std::make_unique<X11Screen>();
        }
        return x11_.get();
    }

    static QRect Physical(const QRect& logical, qreal ratio) {
        return QRectF(logical.x() * ratio, logical.y() * ratio, logical.width() * ratio, logical.height() * ratio)
            .toRect();
    }

    static QScreen* Primary() {
        // Without a QGuiApplication there are no screens to ask, so the screen then has no size,
        // no work area and no monitors.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            Trace("No screen: the program runs without a GUI", 1);
            return nullptr;
        }
        return QGuiApplication::primaryScreen();
    }

    bool x11Checked_ = false;
    std::unique_ptr<X11Screen> x11_;
};

} // namespace

std::unique_ptr<DesktopWallpaper> CreateDesktopWallpaper(const std::string& backend, const std::string& dataDir) {
    if (backend == "x11")
        return std::make_unique<X11Wallpaper>();
    if (backend == "gnome")
        return std::make_unique<GSettingsWallpaper>(GSettingsDesktop::Gnome, dataDir);
    if (backend == "cinnamon")
        return std::make_unique<GSettingsWallpaper>(GSettingsDesktop::Cinnamon, dataDir);
    if (backend == "mate")
        return std::make_unique<GSettingsWallpaper>(GSettingsDesktop::Mate, dataDir);
    if (backend == "kde")
        return std::make_unique<KdeWallpaper>(dataDir);
    if (backend == "xfce")
        return std::make_unique<XfceWallpaper>(dataDir);
    if (backend == "wlroots") {
        // A SWAYSOCK left over from an ended session names no socket: swaybg then, as on other compositors.
        std::string swaySocket = SessionInfo::FromEnvironment().swaySock;
        // Only a non-empty socket path that does not exist is cleared; an empty SWAYSOCK stays
        // empty.
        if (!swaySocket.empty() && !QFileInfo(QString::fromStdString(swaySocket)).exists())
            swaySocket.clear();
        return std::make_unique<SwaybgWallpaper>(dataDir, ToolOptions{}, std::string(),
                                                 SwaybgWallpaper::kDefaultStartWait, swaySocket);
    }
    // The file backend is given the reason UnsupportedDesktop finds for this session.
    if (backend == "file")
        return std::make_unique<FileWallpaper>(UnsupportedDesktop(SessionInfo::FromEnvironment()));
    Trace("No wallpaper backend named " + backend);
    return nullptr;
}

std::unique_ptr<Screen> CreateScreen(const std::string& backend) {
    if (backend == "x11")
        return std::make_unique<X11Screen>();
    // Every name other than "x11" gets Qt's view of the screens.
    return std::make_unique<QtScreen>();
}

} // namespace muralo::platform
