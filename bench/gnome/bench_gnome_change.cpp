// One GNOME wallpaper change through the program's asynchronous hand-over, against the dconf of the session
// bus in the environment. Prints, as "key value" lines: the wall-clock time the hand-over started (seconds since
// the epoch), the milliseconds until its result arrived, and the longest gap between two turns of the event
// loop meanwhile (a zero-delay timer), which is how long the GUI thread stood still.
//
//   bench_gnome_change PICTURE DATA_DIR
#include "platform/DesktopWallpaper.h"
#include "platform/gsettings/GSettingsWallpaper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_gnome_change PICTURE DATA_DIR\n");
        return 2;
    }
    muralo::platform::GSettingsWallpaper wallpaper(muralo::platform::GSettingsDesktop::Gnome, argv[2]);

    QElapsedTimer sinceTurn;
    qint64 longestGap = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTurn.nsecsElapsed());
        sinceTurn.restart();
    });

    int status = 1;
    QElapsedTimer handOver;
    QTimer::singleShot(0, [&] {
        probe.start();
        std::printf("start_epoch %.6f\n", QDateTime::currentMSecsSinceEpoch() / 1000.0);
        handOver.start();
        sinceTurn.start();
        muralo::platform::ApplyRequest request;
        request.pictureFile = argv[1];
        // The gap that holds the call itself counts too: it is where the old hand-over waited.
        wallpaper.ApplyAsync(request, &app, [&](const muralo::platform::ApplyResult& result) {
            longestGap = std::max(longestGap, sinceTurn.nsecsElapsed());
            std::printf("done_ms %.2f\nstall_ms %.2f\nok %d\n", handOver.nsecsElapsed() / 1e6, longestGap / 1e6,
                        result.ok ? 1 : 0);
            if (!result.ok)
                std::fprintf(stderr, "%s\n", result.message.c_str());
            status = result.ok ? 0 : 1;
            app.quit();
        });
    });
    app.exec();
    return status;
}
