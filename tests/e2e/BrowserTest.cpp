// The browser window as a user meets it: the real program on a private X server, shown at start, its
// thumbnails found on the screen, and a double click that makes one of them the desktop's background.
#include "tests/e2e/ProgramFixture.h"
#include "tests/e2e/X11Probe.h"
#include "tests/e2e/XvfbServer.h"
#include "tests/support/RequireTool.h"

#include <QStandardPaths>
#include <fstream>
#include <optional>

namespace muralo::testing {
namespace {

const QRgb kMagenta = qRgb(200, 30, 190), kTeal = qRgb(20, 160, 150), kOrange = qRgb(240, 140, 20);

class Browser : public XServerFixture<800, 600> {
protected:
    void TearDown() override {
        EndProgram(program);
        XServerFixture::TearDown();
    }

    // What the screen shows now, or a null image.
    QImage Screen() const {
        const std::optional<std::string> png =
            RunTool(QStringLiteral("import"),
                    {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")}, s_x->Display());
        if (!png)
            return {};
        return QImage::fromData(QByteArray::fromStdString(*png), "PNG").convertToFormat(QImage::Format_RGB32);
    }

    // The centre of the area of the screen in that colour, once it covers at least `minPixels`.
    static std::optional<QPoint> Find(const QImage& screen, QRgb colour, int minPixels) {
        qint64 sx = 0, sy = 0, n = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if (Near(screen.pixel(x, y), colour, 12)) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        if (n < minPixels)
            return std::nullopt;
        return QPoint(static_cast<int>(sx / n), static_cast<int>(sy / n));
    }

    std::unique_ptr<QProcess> program;
};

TEST_F(Browser, ShownAtStartShowsThumbnailsAndADoubleClickSetsTheWallpaper) {
    for (const char* tool : {"import", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            MURALO_SKIP_FOR_MISSING_TOOL() << tool << " is not installed";
    const std::pair<const char*, QRgb> pictures[] = {{"a.jpg", kTeal}, {"b.jpg", kMagenta}, {"c.bmp", kOrange}};
    for (const auto& [name, colour] : pictures) {
        QImage img(640, 480, QImage::Format_RGB32);
        img.fill(colour);
        Pic(name, img);
    }
    std::ofstream(home / "~show.txt") << "";
    std::ofstream(home / "muralo.ini", std::ios::binary)
        << "[main]\r\nfirstLaunch=0\r\nChangeInterval=pEveryWeek\r\nWallpaperStyle=pStretch\r\nPath=" << pics.string()
        << "/\r\n";
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((root / "cache").string()));
    env.insert(QStringLiteral("MURALO_TRAY_WAIT_MS"), QStringLiteral("0"));
    program = Start({}, env);

    const X11Probe x(s_x->Display());
    ASSERT_TRUE(WaitUntil([&] { return x.MainWindowVisible(); })) << "the window was not shown at start";
    ASSERT_TRUE(WaitForLog("CurrDir:" + pics.string()));

    // The thumbnails appear in the list, and the shared cache holds them for the file manager too.
    std::optional<QPoint> magenta;
    ASSERT_TRUE(WaitUntil([&] {
        const QImage screen = Screen();
        magenta = Find(screen, kMagenta, 40 * 40);
        return magenta && Find(screen, kTeal, 40 * 40) && Find(screen, kOrange, 40 * 40);
    })) << "no thumbnails on the screen";
    ASSERT_TRUE(WaitUntil([&] {
        return fs::exists(root / "cache/thumbnails/normal") &&
               std::distance(fs::directory_iterator(root / "cache/thumbnails/normal"), fs::directory_iterator()) == 3;
    }));

    // A double click on the magenta thumbnail makes that picture the desktop's background.
    ASSERT_TRUE(RunTool(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QString::number(magenta->x()), QString::number(magenta->y()),
                         QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                         QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("1")},
                        s_x->Display()));
    ASSERT_TRUE(WaitUntil([&] {
        const QImage rootImage = s_x->RootPixmap();
        return !rootImage.isNull() && Near(rootImage.pixel(400, 300), kMagenta);
    })) << "the root window does not show the picture";
    EXPECT_TRUE(WaitForLog("BtnSetClick->"));
    // The single click before it selected the picture: the preview shows it.
    EXPECT_TRUE(WaitForLog("SaveListPrevView " + (pics / "b.jpg").string()));
    EXPECT_TRUE(WaitUntil([&] { return Find(Screen(), kMagenta, 2 * 40 * 40).has_value(); }));
}

// Two monitors side by side (Xorg with the dummy driver): a window never placed before opens on the monitor
// under the pointer, not in the middle of the whole screen across both.
class BrowserOnMonitors : public XServerFixture<1024, 768, XServerKind::DummyXorg> {
protected:
    void TearDown() override {
        EndProgram(program);
        XServerFixture::TearDown();
    }

    void Xrandr(const QString& words, bool mustWork = true) {
        const QStringList args = words.split(u' ', Qt::SkipEmptyParts);
        const bool worked = RunTool(QStringLiteral("xrandr"), args, s_x->Display()).has_value();
        if (mustWork) {
            ASSERT_TRUE(worked) << args.join(u' ').toStdString();
        }
    }

    std::unique_ptr<QProcess> program;
};

TEST_F(BrowserOnMonitors, AWindowNeverPlacedOpensOnOneMonitor) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        MURALO_SKIP_FOR_MISSING_TOOL() << "xdotool is not installed";
    Xrandr(QStringLiteral("--newmode m800x600 10 800 820 840 860 600 601 602 603"), false);
    for (const char* output : {"DUMMY0", "DUMMY1"})
        Xrandr(QStringLiteral("--addmode %1 m800x600").arg(QLatin1String(output)), false);
    Xrandr(QStringLiteral("--fb 1600x600 --output DUMMY0 --mode m800x600 --pos 0x0 --primary --output DUMMY1 --mode "
                          "m800x600 --pos 800x0"));
    const QRect monitors[] = {QRect(0, 0, 800, 600), QRect(800, 0, 800, 600)};
    const X11Probe x(s_x->Display());
    for (const QRect& monitor : monitors) {
        SCOPED_TRACE(monitor.x());
        ASSERT_TRUE(RunTool(
            QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(monitor.center().x()), QString::number(monitor.center().y())},
            s_x->Display()));
        std::ofstream(home / "~show.txt") << "";
        std::ofstream(home / "muralo.ini", std::ios::binary) << "[main]\r\nfirstLaunch=0\r\n";
        QProcessEnvironment env = Environment();
        env.insert(QStringLiteral("MURALO_TRAY_WAIT_MS"), QStringLiteral("0"));
        program = Start({}, env);
        std::optional<QRect> window;
        ASSERT_TRUE(WaitUntil([&] { return (window = x.MainWindowGeometry()).has_value(); })) << "no window";
        EXPECT_TRUE(monitor.contains(*window))
            << "the window at " << window->x() << "," << window->y() << " " << window->width() << "x"
            << window->height() << " is not on the monitor at " << monitor.x();
        program->terminate();
        ASSERT_TRUE(program->waitForFinished(30000));
        program.reset();
    }
}

} // namespace
} // namespace muralo::testing
