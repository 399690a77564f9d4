// Which files count as pictures by their names: the format table itself, the folder scan of a real tree
// (the browser's ticked folders and "folder=") and a picture list.
#include "SourcesTestSupport.h"
#include "app/sources/ScanThread.h"
#include "app/sources/WallpaperStorage.h"
#include "base/PictureFormats.h"

#include <algorithm>
#include <set>

using namespace muralo;
using namespace muralo::test;

namespace {

using F = PictureFormat;

struct NameCase {
    const char* path; // relative to the tree; the file's name is its last part
    PictureFormat format;
};

const NameCase kNames[] = {
    {"a.jpg", F::Jpeg},
    {"b.JPEG", F::Jpeg},
    {"c.Jpe", F::Jpeg},
    {"d.jFIF", F::Jpeg},
    {"e.Bmp", F::Bmp},
    {"f.DIB", F::Bmp},
    {"g.PnG", F::Png},
    {"h.GIF", F::Gif},
    {"i.WebP", F::WebP},
    {"j.tif", F::Tiff},
    {"k.TIFF", F::Tiff},
    {"l.HEIC", F::Heic},
    {"m.heif", F::Heic},
    {"n.Hif", F::Heic},
    {"o.AVIF", F::Avif},
    {"x.tar.png", F::Png},
    {"pics.d/sea.webp", F::WebP}, // a dot in the folder's name
    {"sub/deep/leaf.avif", F::Avif},
    {"p.jpgx", F::Unknown},
    {"jpg", F::Unknown}, // no dot
    {"png", F::Unknown},
    {"q.jp", F::Unknown},
    {"r.jpg.txt", F::Unknown},
    {"s.png~", F::Unknown},
    {"t.", F::Unknown},
    {"u.tiffany", F::Unknown},
    {"v.hei", F::Unknown},
    {"notes.txt", F::Unknown},
    {"dir.jpg/photo", F::Unknown}, // the folder's extension is not the file's
    {".hidden.png", F::Png},       // a picture by name, but the scan skips hidden names
    {".gif", F::Gif},
    {".cache/in-hidden.jpg", F::Jpeg},
};

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Hidden(const std::string& path) {
    return path[0] == '.' || path.find("/.") != std::string::npos;
}

TEST(RecognitionTable, NamesTellTheFormat) {
    for (const NameCase& c : kNames) {
        const std::string name = NameOf(c.path);
        EXPECT_EQ(FormatOfName(c.path), c.format) << c.path;
        EXPECT_EQ(IsPictureFileName(name.data(), name.size()), c.format != F::Unknown) << c.path;
    }
}

TEST(RecognitionTable, EveryExtensionInEveryCase) {
    for (const PictureFormatInfo& info : PictureFormats())
        for (std::string_view extension : info.extensions) {
            if (extension.empty())
                continue;
            std::string upper(extension), mixed(extension);
            std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(c)); });
            for (std::size_t i = 1; i < mixed.size(); i += 2)
                mixed[i] = char(std::toupper(mixed[i]));
            for (const std::string& name : {"p" + std::string(extension), "p" + upper, "p" + mixed}) {
                EXPECT_TRUE(IsPictureFileName(name.data(), name.size())) << name;
                EXPECT_EQ(FormatOfName(name), info.format) << name;
                const std::string longer = name + "x";
                EXPECT_FALSE(IsPictureFileName(longer.data(), longer.size())) << longer;
            }
        }
}

class RecognitionTree : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const NameCase& c : kNames)
            WriteBytes(root / c.path, "");
        // A folder named like a picture is no picture.
        fs::create_directories(root / "folder.png");
    }

    // What the scan and a list should hold: the visible pictures.
    std::set<std::string> Expected() const {
        std::set<std::string> paths;
        for (const NameCase& c : kNames)
            if (c.format != F::Unknown && !Hidden(c.path))
                paths.insert((root / c.path).string());
        return paths;
    }

    static std::set<std::string> PathsOf(const TWallpaperStorage& store) {
        std::set<std::string> paths;
        for (const auto& item : store.Items())
            paths.insert(item.Path.toStdString());
        return paths;
    }
};

TEST_F(RecognitionTree, FolderScanFindsEveryVisiblePicture) {
    TWallpaperStorage store;
    store.IncludeSubfolders = true;
    store.StartScan({Q(root)});
    store.WaitForScan();
    EXPECT_EQ(PathsOf(store), Expected());
}

TEST_F(RecognitionTree, PictureListKeepsEveryFormat) {
    std::string list;
    for (const std::string& path : Expected())
        list += path + "|0\r\n";
    WriteBytes(root / "all.lst", list);
    TWallpaperStorage store;
    store.LoadFromFile(Q(root / "all.lst"), false);
    EXPECT_EQ(PathsOf(store), Expected());
    EXPECT_TRUE(store.KeptLines().empty());
}

} // namespace
