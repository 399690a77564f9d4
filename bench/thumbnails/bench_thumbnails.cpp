// The driver of bench/thumbnails.sh.
//   bench_thumbnails jobs CACHE_ROOT SIZE FILE...  all files through ThumbnailJobs; prints the count and the time
//   bench_thumbnails preview FILE WIDTH HEIGHT RUNS the median time of LoadPreview and of a full decode
#include "imaging/ImageIO.h"
#include "imaging/Preview.h"
#include "imaging/Thumbnails.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace muralo;

// Arguments are "jobs", the cache root, the size, then at least one file; anything shorter returns
// 2, as the usage error does.
int RunJobs(const QStringList& args) {
    if (args.size() < 4)
        return 2;
    const int size = args[2].toInt();
    const QStringList files = args.mid(3);
    imaging::ThumbnailJobs jobs(args[1]);
    int ready = 0, failed = 0;
    // Quits the event loop once every file has reported either Ready or Failed. At least one file
    // is guaranteed, so exec always has an end to wait for.
    const auto done = [&] {
        if (ready + failed == files.size())
            QCoreApplication::quit();
    };
    QObject::connect(&jobs, &imaging::ThumbnailJobs::Ready, [&] { ++ready, done(); });
    QObject::connect(&jobs, &imaging::ThumbnailJobs::Failed, [&](const QString& path, const QString& error) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
        ++failed, done();
    });
    // Timing starts before Request, so it covers queueing and all the work up to the last signal.
    QElapsedTimer timer;
    timer.start();
    jobs.Request(files, size);
    QCoreApplication::exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // Throughput counts ready files only; for example, 200 ready in 400 ms prints 500 per second.
    std::printf("%d ready %d failed %.1f ms %.1f per second\n", ready, failed, ms, 1000.0 * ready / ms);
    return failed == 0 ? 0 : 1;
}

// Takes a copy and sorts it, returning the upper middle for even sizes (index 2 of 4). Callers
// pass at least one value, which runs >= 1 ensures.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int RunPreview(const QStringList& args) {
    if (args.size() < 5)
        return 2;
    const QString file = args[1];
    const QSize bound(args[2].toInt(), args[3].toInt());
    // A non-numeric count gives 0 from toInt, and max raises it to 1.
    const int runs = std::max(1, args[4].toInt());
    std::vector<double> preview, full;
    QSize shown;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        imaging::PictureFacts facts;
        // shown keeps the size of the last preview for the report.
        shown = imaging::LoadPreview(file, bound, &facts).size();
        preview.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        QImage picture;
        // encodeName gives the local 8-bit form of the path that LoadImage's std::string takes.
        LoadImage(QFile::encodeName(file).toStdString(), picture);
        full.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("preview %dx%d %.1f ms full decode %.1f ms\n", shown.width(), shown.height(), Median(preview),
                Median(full));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name, so args[0] is the mode.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (!args.isEmpty() && args[0] == QStringLiteral("jobs"))
        return RunJobs(args);
    if (!args.isEmpty() && args[0] == QStringLiteral("preview"))
        return RunPreview(args);
    std::fprintf(stderr, "usage: bench_thumbnails jobs CACHE SIZE FILE... | preview FILE W H RUNS\n");
    return 2;
}
