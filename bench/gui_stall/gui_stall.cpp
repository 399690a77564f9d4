// The longest time the GUI thread does not come back to its event loop, measured by a probe: a repeating 0 ms
// timer that notes the longest gap between two of its turns. One case a run:
//   listing FOLDER      the browser lists a large folder (report view), then scrolls through it page by page
//   thumbnails FOLDER   the browser makes the thumbnails of every picture of the folder (cold cache), scrolling
//                       on each time a screen is done
//   rotate FILE         the browser turns the selected picture, until its preview and thumbnail are back
//   startup INSTALLDIR  the program starts with the picture list found in INSTALLDIR (no change, no scan)
// Prints "CASE<TAB>longest stall in ms<TAB>what was waited for" (the ms figure is -1 when the wait timed out).
#include "app/shell/FileList.h"
#include "app/shell/MainWindow.h"
#include "app/shell/Program.h"
#include "app/sources/WallpaperStorage.h"
#include "bench/browser/GuiDriver.h"
#include "platform/fake/FakeDesktop.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

using namespace muralo;
using bench::RunUntil;
using bench::StallProbe;

namespace {

void WriteIni(const std::string& installPath, const QString& folder, const char* view) {
    std::ofstream(installPath + "muralo.ini", std::ios::binary)
        << "[main]\r\nfirstLaunch=0\r\nScanComplete=1\r\nChangeInterval=pEveryWeek\r\nLastChangeDate=01.01.2100\r\n"
        << "Path=" << QFile::encodeName(folder).toStdString() << "/\r\n[view]\r\nFileListViewPrev=" << view
        << "\r\nFormWidth=822\r\nFormHeight=600\r\n";
}

CoreDeps Deps(const std::string& installPath, platform::FakeDesktopWallpaper& desktop, platform::FakeScreen& screen) {
    CoreDeps deps;
    deps.InstallPath = installPath;
    deps.Desktop = &desktop;
    deps.Screen = &screen;
    deps.OwnCommandLine = "muralo";
    return deps;
}

// Rows on screen that still wait for their thumbnail.
bool ScreenDone(TForm1& form) {
    QAbstractItemView* view = form.ListView();
    FileListModel& files = *form.Files();
    if (files.rowCount() == 0)
        return false;
    const QModelIndex first = view->indexAt(QPoint(1, 1));
    int last = first.isValid() ? first.row() : 0;
    for (int r = last; r < files.rowCount(); ++r) {
        if (!view->visualRect(files.index(r, 0)).intersects(view->viewport()->rect()))
            break;
        last = r;
    }
    return files.MissingThumbnails(first.isValid() ? first.row() : 0, last).isEmpty();
}

bool Listed(TForm1& form, const QString& folder) {
    return form.Files()->Folder() == folder && form.Files()->rowCount() > 0;
}

void Report(const char* name, bool ok, const StallProbe& probe, const QString& what) {
    std::printf("%s\t%.1f\t%s\n", name, ok ? probe.LongestMs() : -1.0, what.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s listing|thumbnails|rotate|startup PATH\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    platform::FakeDesktopWallpaper desktop;
    platform::FakeScreen screen;
    StallProbe probe;

    if (mode == QStringLiteral("startup")) {
        // The program's own start: made inside the event loop, so that the probe sees it whole.
        const std::string installPath = QFile::encodeName(path).toStdString() + "/";
        WriteIni(installPath, path, "Report");
        std::unique_ptr<Program> program;
        bool started = false;
        probe.Start();
        QTimer::singleShot(0, [&] {
            program = std::make_unique<Program>(Deps(installPath, desktop, screen), nullptr);
            QObject::connect(&program->core(), &Core::started, [&] { started = true; });
            program->Create();
            program->Init();
        });
        const bool ok = RunUntil([&] { return started; }, 120000);
        Report("startup", ok, probe,
               QString::number(program ? program->core().pool().WStorage()->Count() : 0) +
                   QStringLiteral(" entries in the pool"));
        return ok ? 0 : 1;
    }

    const QString folder = mode == QStringLiteral("rotate") ? QFileInfo(path).path() : path;
    QTemporaryDir home;
    const std::string installPath = home.path().toStdString() + "/";
    WriteIni(installPath, folder, mode == QStringLiteral("listing") ? "Report" : "Thumbs");
    Program program(Deps(installPath, desktop, screen), nullptr);
    program.Create();
    program.Init();
    TForm1& form = *program.mainWindow();

    if (mode == QStringLiteral("listing")) {
        probe.Start();
        form.actShowExecute();
        bool ok = RunUntil([&] { return Listed(form, folder); }, 60000);
        // A page a turn, as a held Page Down key would.
        QScrollBar* bar = form.ListView()->verticalScrollBar();
        QTimer scroll;
        scroll.setInterval(0);
        QObject::connect(&scroll, &QTimer::timeout, [&] { bar->setValue(bar->value() + bar->pageStep()); });
        scroll.start();
        ok = ok && RunUntil([&] { return bar->maximum() > 0 && bar->value() >= bar->maximum(); }, 120000);
        Report("listing", ok, probe,
               QString::number(form.Files()->rowCount()) + QStringLiteral(" files listed and scrolled through"));
        return ok ? 0 : 1;
    }

    if (mode == QStringLiteral("thumbnails")) {
        probe.Start();
        form.actShowExecute();
        bool ok = RunUntil([&] { return Listed(form, folder); }, 60000);
        QScrollBar* bar = form.ListView()->verticalScrollBar();
        ok = ok && RunUntil(
                       [&] {
                           if (!ScreenDone(form))
                               return false;
                           if (bar->value() >= bar->maximum())
                               return true;
                           bar->setValue(bar->value() + bar->pageStep());
                           return false;
                       },
                       600000);
        Report("thumbnails", ok, probe, QString::number(form.Files()->rowCount()) + QStringLiteral(" thumbnails made"));
        return ok ? 0 : 1;
    }

    if (mode == QStringLiteral("rotate")) {
        form.actShowExecute();
        bool ok = RunUntil([&] { return Listed(form, folder); }, 60000);
        bool shown = false;
        QObject::connect(&form, &TForm1::previewFilled, [&](const QString& p) { shown = shown || p == path; });
        const int row = form.Files()->RowOf(path);
        form.ListView()->selectionModel()->setCurrentIndex(form.Files()->index(row, 0),
                                                           QItemSelectionModel::ClearAndSelect);
        ok = ok && RunUntil([&] { return shown && ScreenDone(form); }, 60000);
        bool turned = false;
        QObject::connect(&form, &TForm1::rotated, [&](const QString&, bool done) { turned = done; });
        shown = false;
        probe.Start();
        form.tbRotCwClick();
        ok = ok && RunUntil([&] { return turned && shown && ScreenDone(form); }, 120000);
        Report("rotate", ok, probe, QStringLiteral("turned, preview and thumbnail shown again"));
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "unknown case %s\n", argv[1]);
    return 2;
}
