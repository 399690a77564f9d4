// The browser window's responsiveness, measured on the real window and program on the fake desktop:
//   big    FOLDER   time from the start to the list of a large folder and to its first screen of thumbnails,
//                   the longest stall of the window's thread meanwhile, and the resident memory after it
//   photos FOLDER   the first screen of thumbnails of a folder of large photographs (cold cache): time and stall
//   preview FILE    selecting a large picture until its preview is shown: time and stall
// Usage: bench_browser big|photos|preview PATH   (prints one line of figures)
#include "app/shell/FileList.h"
#include "app/shell/MainWindow.h"
#include "app/shell/Program.h"
#include "bench/browser/GuiDriver.h"
#include "platform/fake/FakeDesktop.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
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

using namespace muralo;
using bench::RunUntil;

namespace {

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Rows of the list on screen that still wait for their thumbnail.
bool FirstScreenDone(TForm1& form) {
    QAbstractItemView* view = form.ListView();
    FileListModel& files = *form.Files();
    if (files.rowCount() == 0)
        return false;
    int last = 0;
    for (int r = 0; r < files.rowCount() && r < 400; ++r)
        if (view->visualRect(files.index(r, 0)).intersects(view->viewport()->rect()))
            last = r;
    return files.MissingThumbnails(0, last).isEmpty();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s big|photos|preview PATH\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const QString folder = mode == QStringLiteral("preview") ? QFileInfo(path).path() : path;

    QTemporaryDir home;
    const std::string installPath = home.path().toStdString() + "/";
    std::ofstream(installPath + "muralo.ini", std::ios::binary)
        << "[main]\r\nfirstLaunch=0\r\nChangeInterval=pEveryWeek\r\nLastChangeDate=01.01.2100\r\nPath="
        << QFile::encodeName(folder).toStdString() << "/\r\n[view]\r\nFileListViewPrev=Thumbs\r\nFormWidth=822\r\n"
        << "FormHeight=600\r\n";
    platform::FakeDesktopWallpaper desktop;
    platform::FakeScreen screen;
    CoreDeps deps;
    deps.InstallPath = installPath;
    deps.Desktop = &desktop;
    deps.Screen = &screen;
    deps.OwnCommandLine = "muralo";

    // Ticks every millisecond; the conditions are looked at every 10 ms, so the looking is no stall of its own.
    bench::StallProbe probe(1);
    QElapsedTimer clock;
    clock.start();
    Program program(std::move(deps), nullptr);
    program.Create();
    program.Init();
    TForm1& form = *program.mainWindow();
    form.actShowExecute();
    // Start-up itself is one long step before the event loop runs; the stalls counted are those after it.
    probe.Start();

    if (mode == QStringLiteral("preview")) {
        // The folder first; then the picture is chosen and its preview waited for.
        RunUntil([&] { return form.Files()->Folder() == folder && form.Files()->rowCount() > 0; }, 60000, 10);
        RunUntil([&] { return FirstScreenDone(form); }, 60000, 10);
        bool shown = false;
        QObject::connect(&form, &TForm1::previewFilled, [&](const QString& p) { shown = p == path; });
        probe.Start();
        clock.restart();
        const int row = form.Files()->RowOf(path);
        form.ListView()->selectionModel()->setCurrentIndex(form.Files()->index(row, 0),
                                                           QItemSelectionModel::ClearAndSelect);
        const bool ok = RunUntil([&] { return shown; }, 60000, 10);
        std::printf("preview %s: shown after %.1f ms, longest stall %.1f ms, size %s\n", ok ? "ok" : "TIMEOUT",
                    clock.nsecsElapsed() / 1e6, probe.LongestMs(),
                    form.InfoText(QStringLiteral("Resolution")).toUtf8().constData());
        return ok ? 0 : 1;
    }

    const bool listed =
        RunUntil([&] { return form.Files()->Folder() == folder && form.Files()->rowCount() > 0; }, 60000, 10);
    const double listedMs = clock.nsecsElapsed() / 1e6;
    const double listStall = probe.LongestMs();
    const bool thumbs = listed && RunUntil([&] { return FirstScreenDone(form); }, 120000, 10);
    const double thumbsMs = clock.nsecsElapsed() / 1e6;
    std::printf("%s %s: %d files listed after %.1f ms (longest stall %.1f ms), first screen of thumbnails after "
                "%.1f ms, longest stall overall %.1f ms, resident memory %ld KiB\n",
                mode.toUtf8().constData(), thumbs ? "ok" : "TIMEOUT", form.Files()->rowCount(), listedMs, listStall,
                thumbsMs, probe.LongestMs(), RssKb());
    // Scrolling through the whole list once, then the memory it keeps.
    if (mode == QStringLiteral("big")) {
        probe.Start();
        QAbstractItemView* view = form.ListView();
        QScrollBar* bar = view->verticalScrollBar();
        double longestStep = 0;
        for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->pageStep())) {
            QElapsedTimer step;
            step.start();
            bar->setValue(v);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longestStep = std::max(longestStep, step.nsecsElapsed() / 1e6);
        }
        std::printf("big: longest scroll step %.1f ms\n", longestStep);
        RunUntil([&] { return FirstScreenDone(form); }, 120000, 10);
        std::printf("big: scrolled to the end, longest stall %.1f ms, resident memory %ld KiB\n", probe.LongestMs(),
                    RssKb());
    }
    return thumbs ? 0 : 1;
}
