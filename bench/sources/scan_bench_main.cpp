// Runs one scan (or scan + save, or the memory measurement) so a script can time it against other tools.
#include "app/sources/FolderFilter.h"
#include "app/sources/WallpaperStorage.h"
#include "base/PictureFormats.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string>

using muralo::TWallpaperStorage;

namespace {

int Usage() {
    std::fprintf(stderr, "usage: scan_bench scan DIR [--idle] [--no-filter]\n"
                         "       scan_bench scan-save DIR OUT.lst [--idle]\n"
                         "       scan_bench memory DIR OUT.lst\n"
                         "       scan_bench extensions\n");
    return 2;
}

std::size_t HeapInUse() {
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd; // small blocks plus the ones malloc maps on their own
}

std::size_t PathBytes(const TWallpaperStorage& store) {
    std::size_t bytes = 0;
    for (const auto& item : store.Items())
        bytes += static_cast<std::size_t>(item.Path.size());
    return bytes;
}

void Report(const char* what, const TWallpaperStorage& store, std::size_t before, std::size_t after) {
    const std::size_t text = PathBytes(store);
    const double count = static_cast<double>(store.Count());
    std::printf("%s: %zu entries, heap %zu bytes, path text %zu bytes, %.1f bytes per entry beyond the path text\n",
                what, store.Count(), after - before, text, (static_cast<double>(after - before) - text) / count);
}

} // namespace

int main(int argc, char** argv) {
    // The picture extensions, one a line, so that the script asks find and fd for the same names.
    if (argc == 2 && std::strcmp(argv[1], "extensions") == 0) {
        for (const muralo::PictureFormatInfo& info : muralo::PictureFormats())
            for (std::string_view e : info.extensions)
                if (!e.empty())
                    std::printf("%.*s\n", static_cast<int>(e.size()) - 1, e.data() + 1);
        return 0;
    }
    if (argc < 3)
        return Usage();
    const std::string mode = argv[1];
    bool idle = false, filter = true;
    for (int i = 3; i < argc; ++i) {
        idle = idle || std::strcmp(argv[i], "--idle") == 0;
        filter = filter && std::strcmp(argv[i], "--no-filter") != 0;
    }
    // The worker allocates the found paths; one arena keeps them visible to mallinfo2.
    if (mode == "memory")
        mallopt(M_ARENA_MAX, 1);
    QCoreApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[2]);

    if (mode == "scan" || mode == "scan-save") {
        TWallpaperStorage store;
        store.IncludeSubfolders = true;
        store.SetScanIdlePriority(idle);
        // As the program scans: the mount table read once, the tree's rules asked on the way.
        if (filter)
            store.ScanFilter = std::make_shared<const muralo::FolderFilter>(muralo::FolderFilter::FromSystem());
        store.StartScan({dir});
        store.WaitForScan();
        if (mode == "scan-save") {
            if (argc < 4)
                return Usage();
            store.SaveToFile(QString::fromLocal8Bit(argv[3]), false, false);
        }
        std::printf("%zu\n", store.Count());
        return 0;
    }
    if (mode == "memory" && argc >= 4) {
        const QString list = QString::fromLocal8Bit(argv[3]);
        {
            const std::size_t before = HeapInUse();
            TWallpaperStorage store;
            store.IncludeSubfolders = true;
            store.StartScan({dir});
            store.WaitForScan();
            const std::size_t after = HeapInUse();
            Report("scanned", store, before, after);
            store.SaveToFile(list, false, false);
        }
        {
            const std::size_t before = HeapInUse();
            TWallpaperStorage store;
            store.LoadFromFile(list, false);
            const std::size_t after = HeapInUse();
            Report("loaded", store, before, after);
        }
        return 0;
    }
    return Usage();
}
