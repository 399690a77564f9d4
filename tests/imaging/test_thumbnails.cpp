/*
 * Tests the thumbnail cache that is shared with other programs. A file path becomes an escaped
 * file URI, and the URI's MD5 names an entry in the normal or large folder under the cache root.
 * MakeThumbnail, LoadCachedThumbnail, ThumbnailFailedBefore and ForgetThumbnails write, validate,
 * mark as failed and remove those entries. ThumbnailTest gives each test a private picture folder
 * and cache home, and can write foreign entries with chosen keys, so the staleness rules are
 * checked without a decode. ThumbnailJobsTest creates a QCoreApplication per test and drives
 * ThumbnailJobs through Request, Cancel, WaitUntilIdle and destruction, watching Ready and Failed
 * with signal spies.
 */
#include "TestSupport.h"
#include "imaging/Codecs.h"
#include "imaging/ImageIO.h"
#include "imaging/Thumbnails.h"
#include "tasks/Background.h"
#include "tests/support/Gate.h"
#include "tests/support/RequireTool.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace muralo::imaging {
namespace {

constexpr int kWait = 20000; // upper bound of a signal wait; a passing test returns as soon as it arrives

// ---- the URI and the entry's name ----

struct UriCase {
    // Case name for the test suffix.
    const char* name;
    // Input path as UTF-8 bytes.
    const char* path;
    // The exact bytes ThumbnailUri must return.
    const char* uri;
};

class ThumbnailUriTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(ThumbnailUriTest, EscapesAsFileManagersDo) {
    // Compares raw bytes, so escapes must match exactly, including upper-case hex digits.
    EXPECT_EQ(ThumbnailUri(QString::fromUtf8(GetParam().path)), QByteArray(GetParam().uri));
}

// The table keeps unreserved and sub-delimiter characters as they are and escapes space, percent,
// # and ? among others. The last case shows that doubled slashes and . or .. segments are resolved
// before escaping.
INSTANTIATE_TEST_SUITE_P(
    Table, ThumbnailUriTest,
    ::testing::Values(UriCase{"Plain", "/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
                      UriCase{"Space", "/tmp/my photo.jpg", "file:///tmp/my%20photo.jpg"},
                      UriCase{"Percent", "/tmp/100%.jpg", "file:///tmp/100%25.jpg"},
                      UriCase{"NonAsciiAsUtf8Bytes", "/tmp/\xc3\xa9t\xc3\xa9.jpg", "file:///tmp/%C3%A9t%C3%A9.jpg"},
                      UriCase{"HashAndQuestionMark", "/tmp/a#b?.jpg", "file:///tmp/a%23b%3F.jpg"},
                      UriCase{"PathCharactersKept", "/tmp/a-_.!~*'()=+$,:@&.jpg", "file:///tmp/a-_.!~*'()=+$,:@&.jpg"},
                      UriCase{"OthersEscaped", "/tmp/a;b[c]{d}<e>\"|^`\\.jpg",
                              "file:///tmp/a%3Bb%5Bc%5D%7Bd%7D%3Ce%3E%22%7C%5E%60%5C.jpg"},
                      UriCase{"Cleaned", "/tmp//a/./b/../c.jpg", "file:///tmp/a/c.jpg"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ThumbnailUriTest, RelativePathIsMadeAbsolute) {
    // A relative name is resolved against the current directory, so both spellings must give the
    // same URI.
    EXPECT_EQ(ThumbnailUri(QStringLiteral("x.jpg")), ThumbnailUri(QDir::currentPath() + QStringLiteral("/x.jpg")));
}

TEST(ThumbnailCachePathTest, NamedByMd5OfUriInTheSizeClassFolder) {
    // The worked example of the freedesktop thumbnail cache documents.
    const QString file = QStringLiteral("/home/jens/photos/me.png");
    const QString md5 = QStringLiteral("c6ee772d9e49320e97ec29a7eb5b1697.png");
    // Sizes up to 128 go to normal and anything above goes to large: 64 and 128 land in normal,
    // 129 and 256 in large. The file name is always the URI's MD5 plus .png.
    EXPECT_EQ(ThumbnailCachePath(QStringLiteral("/c"), file, 128), QStringLiteral("/c/normal/") + md5);
    EXPECT_EQ(ThumbnailCachePath(QStringLiteral("/c"), file, 64), QStringLiteral("/c/normal/") + md5);
    EXPECT_EQ(ThumbnailCachePath(QStringLiteral("/c"), file, 129), QStringLiteral("/c/large/") + md5);
    EXPECT_EQ(ThumbnailCachePath(QStringLiteral("/c"), file, 256), QStringLiteral("/c/large/") + md5);
}

TEST(ThumbnailCacheRootTest, FollowsXdgCacheHome) {
    // Saves the variable and restores it at the end, so the change does not outlive this test. If
    // it was unset, the qunsetenv below already leaves it that way.
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/somewhere/cache");
    EXPECT_EQ(ThumbnailCacheRoot(), QStringLiteral("/somewhere/cache/thumbnails"));
    qputenv("XDG_CACHE_HOME", "relative/cache"); // invalid: ignored
    EXPECT_EQ(ThumbnailCacheRoot(), QDir::homePath() + QStringLiteral("/.cache/thumbnails"));
    qunsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(ThumbnailCacheRoot(), QDir::homePath() + QStringLiteral("/.cache/thumbnails"));
    if (!saved.isNull())
        qputenv("XDG_CACHE_HOME", saved);
}

// ---- making and finding entries ----

class ThumbnailTest : public ::testing::Test {
protected:
    QString File(const char* name) const { return m_files.filePath(QString::fromUtf8(name)); }
    QString Root() const { return m_cache.path() + QStringLiteral("/thumbnails"); }
    // Saves a generated w x h picture under name with SaveImage and returns its path; entries made
    // from it must carry this file's real mtime and size.
    QString Jpeg(const char* name, int w, int h) const {
        const QString path = File(name);
        SaveImage(path.toStdString(), test::Photo(w, h, 3));
        return path;
    }
    // A file with a picture's name but text inside, so any decode fails. Tests use it to show that
    // a cached entry is served without reading the file.
    QString Garbage(const char* name) const {
        const QString path = File(name);
        test::WriteFile(path.toStdString(), std::string("this is text, not a picture"));
        return path;
    }
    // The modification time in whole seconds, the form compared against each entry's Thumb::MTime
    // key.
    static qint64 MTime(const QString& path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return qint64(st.st_mtime);
    }
    // Sets both access and modification time to seconds.
    static void SetMTime(const QString& path, qint64 seconds) {
        const utimbuf times{time_t(seconds), time_t(seconds)};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }
    // An entry written by "another program", with the keys given (a null value leaves the key out).
    void WriteEntry(const QString& file, int size, const QImage& image, const QString& uri, const QString& mtime,
                    const QString& fileSize) const {
        // Places the entry where ThumbnailCachePath points, creating the size folder first, since
        // a fresh cache root has none.
        const QString entry = ThumbnailCachePath(Root(), file, size);
        QDir().mkpath(QFileInfo(entry).path());
        // Keys are stored as PNG text through QImage::setText, as any program writing the cache
        // might store them.
        QImage tagged = image;
        if (!uri.isNull())
            tagged.setText(QStringLiteral("Thumb::URI"), uri);
        if (!mtime.isNull())
            tagged.setText(QStringLiteral("Thumb::MTime"), mtime);
        if (!fileSize.isNull())
            tagged.setText(QStringLiteral("Thumb::Size"), fileSize);
        ASSERT_TRUE(tagged.save(entry, "png"));
    }
    // Lists every file, hidden and special ones included, in the normal and large folders as
    // folder/name. Fail marks live under fail and are not counted.
    QStringList CacheFiles() const {
        QStringList all;
        for (const QString& folder : {QStringLiteral("normal"), QStringLiteral("large")})
            for (const QString& name :
                 QDir(Root() + QLatin1Char('/') + folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                all << folder + QLatin1Char('/') + name;
        return all;
    }

    // Each test gets its own temporary picture folder and cache home, removed with the fixture.
    QTemporaryDir m_files, m_cache;
};

// Picture size and requested size, with the folder the entry must land in, the size stored in the
// entry and the size MakeThumbnail returns.
struct MadeCase {
    const char* name;
    QSize picture;
    int requested;
    const char* folder;
    QSize entry;
    QSize returned;
};

class MadeThumbnailTest : public ThumbnailTest, public ::testing::WithParamInterface<MadeCase> {};

// What another program checks before it uses our entry.
TEST_P(MadeThumbnailTest, EntryCarriesTheKeysOthersCheck) {
    const MadeCase& c = GetParam();
    const QString file = Jpeg("my photo #1.jpg", c.picture.width(), c.picture.height());
    QString error;
    const QImage made = MakeThumbnail(Root(), file, c.requested, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(made.size(), c.returned);

    const QByteArray uri = ThumbnailUri(file);
    // Builds the expected path from the MD5 hex of the URI, independently of ThumbnailCachePath,
    // to pin the naming scheme itself.
    const QString entry = Root() + QLatin1Char('/') + QLatin1String(c.folder) + QLatin1Char('/') +
                          QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
                          QStringLiteral(".png");
    // Exactly one file may be left in the cache, so no temporary file or second entry remains
    // after the write.
    ASSERT_EQ(CacheFiles(), QStringList{QLatin1String(c.folder) + QLatin1Char('/') + QFileInfo(entry).fileName()});
    QImageReader reader(entry);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage png = reader.read();
    EXPECT_EQ(png.size(), c.entry);
    EXPECT_EQ(png.text(QStringLiteral("Thumb::URI")).toUtf8(), uri);
    // The space and # in the file name must appear escaped in the stored URI.
    EXPECT_TRUE(uri.contains("my%20photo%20%231.jpg"));
    EXPECT_EQ(png.text(QStringLiteral("Thumb::MTime")), QString::number(MTime(file)));
    EXPECT_EQ(png.text(QStringLiteral("Thumb::Size")), QString::number(QFileInfo(file).size()));
    EXPECT_EQ(png.text(QStringLiteral("Thumb::Image::Width")), QString::number(c.picture.width()));
    EXPECT_EQ(png.text(QStringLiteral("Thumb::Image::Height")), QString::number(c.picture.height()));
    EXPECT_TRUE(png.text(QStringLiteral("Software")).startsWith(QStringLiteral("Muralo")));
    // The folders are the user's own.
    EXPECT_EQ(QFileInfo(QFileInfo(entry).path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // Found again, without a new decode.
    EXPECT_EQ(LoadCachedThumbnail(Root(), file, c.requested).size(), c.returned);
}

// The entry holds the picture at its class size, 128 or 256 on the longer side, and the return
// value is scaled to the request. Asking 64 for 400x300 stores 128x96 and returns 64x48, and
// asking 200 for 640x480 stores 256x192 and returns 200x150. A 50x40 picture is neither stored nor
// returned larger than itself.
INSTANTIATE_TEST_SUITE_P(
    Table, MadeThumbnailTest,
    ::testing::Values(MadeCase{"Normal", {400, 300}, 128, "normal", {128, 96}, {128, 96}},
                      MadeCase{"Portrait", {300, 400}, 128, "normal", {96, 128}, {96, 128}},
                      MadeCase{"SmallerSizeKeepsTheClassSize", {400, 300}, 64, "normal", {128, 96}, {64, 48}},
                      MadeCase{"Large", {640, 480}, 256, "large", {256, 192}, {256, 192}},
                      MadeCase{"BetweenClassesIsLarge", {640, 480}, 200, "large", {256, 192}, {200, 150}},
                      MadeCase{"SmallPictureNotEnlarged", {50, 40}, 128, "normal", {50, 40}, {50, 40}}),
    [](const auto& p) { return std::string(p.param.name); });

// GLib's own check, which GNOME's file manager and the GTK file chooser use: it reads the keys from tEXt chunks only.
TEST_F(ThumbnailTest, GLibTakesOurEntryAsValid) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    // Skips rather than fails where gio is not installed.
    if (gio.isEmpty())
        MURALO_SKIP_FOR_MISSING_TOOL() << "gio (libglib2.0-bin) is not installed";
    // A long name, so that the URI is well beyond the length Qt would compress.
    const QString file = Jpeg("a picture with a name long enough to be compressed.jpg", 400, 300);
    ASSERT_FALSE(MakeThumbnail(Root(), file, 128).isNull());
    QFile entry(ThumbnailCachePath(Root(), file, 128));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray png = entry.readAll();
    // The long URI from the name above must sit in an uncompressed tEXt chunk, with no zTXt chunk
    // anywhere in the file.
    EXPECT_TRUE(png.contains("tEXtThumb::URI"));
    EXPECT_FALSE(png.contains("zTXt"));

    QProcess info;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_cache.path()); // where GLib looks for the entry
    // Makes gio use the local file system for the path, so no desktop session is needed.
    env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
    info.setProcessEnvironment(env);
    info.start(gio, {QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("thumbnail::is-valid"), file});
    // Gives gio at most kWait milliseconds; its answer is one attribute line on standard output.
    ASSERT_TRUE(info.waitForFinished(kWait));
    const QByteArray out = info.readAllStandardOutput();
    EXPECT_TRUE(out.contains("thumbnail::is-valid: TRUE"))
        << out.toStdString() << info.readAllStandardError().toStdString();
}

// A cache home that does not exist yet is made for the user alone, like the cache's own folders.
TEST_F(ThumbnailTest, FoldersMadeOnTheWayToTheCacheAreTheUsersAlone) {
    const QString home = m_cache.path() + QStringLiteral("/new/cache");
    const QString root = home + QStringLiteral("/thumbnails");
    QString error;
    EXPECT_FALSE(MakeThumbnail(root, Jpeg("a.jpg", 300, 200), 128, &error).isNull()) << error.toStdString();
    for (const QString& folder :
         {m_cache.path() + QStringLiteral("/new"), home, root, root + QStringLiteral("/normal")}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0) << folder.toStdString();
        // Masks with 07777, so setuid, setgid and sticky bits must be clear as well as group and
        // other access.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder.toStdString();
    }
}

TEST_F(ThumbnailTest, ADecodeTakesNoMoreThanItsShareOfMemory) {
    // Progressive: every coefficient is held while it decodes, 768 MB for 16000 x 16000.
    const QString file = File("giant.jpg");
    // The file declares a 16000 x 16000 picture. The refusal must name memory, so it has to come
    // from the size limit rather than from a broken stream.
    test::WriteFile(file.toStdString(), test::EndsBeforeItsFrame(16000, true));
    QString error;
    EXPECT_TRUE(MakeThumbnail(Root(), file, 128, &error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("memory"))) << error.toStdString();
    // All workers together stay within what one wallpaper decode may take.
    EXPECT_LE(kThumbnailDecodeBytes * ThumbnailJobs::WorkerCount(), codec::kMaxDecodeBytes);
}

TEST_F(ThumbnailTest, AValidEntryIsUsedWithoutReadingThePicture) {
    const QString file = Garbage("not really.jpg"); // a decode would fail
    const QImage cached = test::Uniform(128, 64, 0x0000FF);
    // The entry carries the file's true URI, mtime and size, so it passes validation even though
    // the file is not a picture.
    WriteEntry(file, 128, cached, QString::fromUtf8(ThumbnailUri(file)), QString::number(MTime(file)),
               QString::number(QFileInfo(file).size()));
    const QImage got = LoadCachedThumbnail(Root(), file, 128);
    ASSERT_EQ(got.size(), QSize(128, 64));
    EXPECT_EQ(test::ColorAt(got, 5, 5), 0x0000FFu);
    // A request for 64 is served from the same 128 entry, halved to 64x32.
    EXPECT_EQ(LoadCachedThumbnail(Root(), file, 64).size(), QSize(64, 32));
}

TEST_F(ThumbnailTest, LargeEntryServesASmallSize) {
    const QString file = Garbage("a.jpg");
    // No size key is written. The 256 entry still serves a 128 request, scaled to 128x64.
    WriteEntry(file, 256, test::Uniform(256, 128, 0x00FF00), QString::fromUtf8(ThumbnailUri(file)),
               QString::number(MTime(file)), QString());
    EXPECT_EQ(LoadCachedThumbnail(Root(), file, 128).size(), QSize(128, 64));
}

// Which of the three keys is right, wrong or absent, and whether the entry must still be used.
struct StaleCase {
    const char* name;
    int uri;   // 0 right, 1 another file's, 2 left out
    int mtime; // 0 right, 1 a second off, 2 left out, 3 right with a fraction
    int size;  // 0 right, 1 one byte off, 2 left out
    bool used;
};

class StaleEntryTest : public ThumbnailTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleEntryTest, OnlyAnEntryOfTheFileAsItIsNowIsUsed) {
    const StaleCase& c = GetParam();
    const QString file = Garbage("p.jpg");
    const qint64 mtime = MTime(file), size = QFileInfo(file).size();
    const QString uris[] = {QString::fromUtf8(ThumbnailUri(file)), QString::fromUtf8(ThumbnailUri(File("q.jpg"))),
                            QString()};
    // Index 3 appends a .75 fraction to the right seconds, which must still count as a match.
    const QString mtimes[] = {QString::number(mtime), QString::number(mtime + 1), QString(),
                              QString::number(mtime) + QStringLiteral(".75")};
    const QString sizes[] = {QString::number(size), QString::number(size + 1), QString()};
    // The 100x100 black entry goes into the 128 class; only whether LoadCachedThumbnail returns it
    // matters.
    WriteEntry(file, 128, test::Uniform(100, 100, 0), uris[c.uri], mtimes[c.mtime], sizes[c.size]);
    EXPECT_EQ(!LoadCachedThumbnail(Root(), file, 128).isNull(), c.used);
}

// URI and mtime must be present and match. The size key may be absent but not wrong, and a
// fractional mtime is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, StaleEntryTest,
    ::testing::Values(StaleCase{"AllMatch", 0, 0, 0, true}, StaleCase{"SizeLeftOut", 0, 0, 2, true},
                      StaleCase{"MTimeWithFraction", 0, 3, 0, true}, StaleCase{"MTimeDiffers", 0, 1, 0, false},
                      StaleCase{"MTimeLeftOut", 0, 2, 0, false}, StaleCase{"SizeDiffers", 0, 0, 1, false},
                      StaleCase{"OtherFile", 1, 0, 0, false}, StaleCase{"UriLeftOut", 2, 0, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ThumbnailTest, ChangedFileGetsANewEntry) {
    const QString file = Jpeg("c.jpg", 200, 100);
    // Fixed whole-second times one second apart make the change visible to the mtime check.
    SetMTime(file, 1'000'000'000);
    ASSERT_FALSE(MakeThumbnail(Root(), file, 128).isNull());
    SaveImage(file.toStdString(), test::Uniform(100, 200, 0xFF0000));
    SetMTime(file, 1'000'000'001);
    // The old entry is now stale and must be ignored. The next make writes the 100x200 picture's
    // 64x128 entry in its place.
    EXPECT_TRUE(LoadCachedThumbnail(Root(), file, 128).isNull());
    EXPECT_EQ(MakeThumbnail(Root(), file, 128).size(), QSize(64, 128));
    EXPECT_EQ(LoadCachedThumbnail(Root(), file, 128).size(), QSize(64, 128));
}

TEST_F(ThumbnailTest, BrokenPictureLeavesAFailEntryAndNoThumbnail) {
    const QString file = Garbage("broken.jpg");
    QString error;
    EXPECT_TRUE(MakeThumbnail(Root(), file, 128, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(CacheFiles().isEmpty());
    // The failure is recorded in one folder under fail whose name starts with muralo-. Inside is
    // one mark named like the normal entry, carrying the file's URI and mtime.
    const QStringList fail = QDir(Root() + QStringLiteral("/fail")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(fail.size(), 1);
    EXPECT_TRUE(fail[0].startsWith(QStringLiteral("muralo-")));
    const QImage mark(Root() + QStringLiteral("/fail/") + fail[0] + QLatin1Char('/') +
                      QFileInfo(ThumbnailCachePath(Root(), file, 128)).fileName());
    ASSERT_FALSE(mark.isNull());
    EXPECT_EQ(mark.text(QStringLiteral("Thumb::URI")).toUtf8(), ThumbnailUri(file));
    EXPECT_EQ(mark.text(QStringLiteral("Thumb::MTime")), QString::number(MTime(file)));
    EXPECT_TRUE(ThumbnailFailedBefore(Root(), file));

    // Repaired: tried again.
    SaveImage(file.toStdString(), test::Photo(64, 64));
    // Moving the mtime on by 5 seconds makes the mark stale, so ThumbnailFailedBefore turns false
    // and the next MakeThumbnail decodes again.
    SetMTime(file, MTime(file) + 5);
    EXPECT_FALSE(ThumbnailFailedBefore(Root(), file));
    EXPECT_FALSE(MakeThumbnail(Root(), file, 128).isNull());
}

TEST_F(ThumbnailTest, MissingFileIsNoFailureToRemember) {
    QString error;
    EXPECT_TRUE(MakeThumbnail(Root(), File("gone.jpg"), 128, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    // A file that does not exist produces an error but no fail mark, not even the fail folder.
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/fail")));
}

TEST_F(ThumbnailTest, OtherFormatsGoThroughTheCodecs) {
    const QString bmp = File("b.bmp");
    SaveImage(bmp.toStdString(), test::Photo(300, 150));
    // 300x150 maps to 128x64 and 90x180 to 64x128, with the longer side at 128.
    EXPECT_EQ(MakeThumbnail(Root(), bmp, 128).size(), QSize(128, 64));
    const QString png = File("c.png");
    ASSERT_TRUE(test::Photo(90, 180).save(png, "png"));
    EXPECT_EQ(MakeThumbnail(Root(), png, 128).size(), QSize(64, 128));
}

struct FormatCase {
    // File name in MURALO_FORMATS_DIR.
    const char* fixture;
    bool alpha; // its top right quarter is half transparent, its bottom right one transparent
};

class FormatThumbnailTest : public ThumbnailTest, public ::testing::WithParamInterface<FormatCase> {};

// Every format gets its entry, upright, with its transparent parts kept (the cache stores PNG with alpha).
TEST_P(FormatThumbnailTest, EntryOfEachFormat) {
    const FormatCase& c = GetParam();
    const QString file = File(c.fixture);
    // Copies the fixture into the test's folder, so the URI and cache path are those of a private
    // copy.
    test::WriteFile(file.toStdString(), test::ReadFile(std::string(MURALO_FORMATS_DIR) + "/" + c.fixture));
    QString error;
    // Each fixture must give a 48x32 entry, so orientation handling may not swap the sides.
    EXPECT_EQ(MakeThumbnail(Root(), file, 128, &error).size(), QSize(48, 32)) << error.toStdString();
    const QImage entry(ThumbnailCachePath(Root(), file, 128), "png");
    ASSERT_EQ(entry.size(), QSize(48, 32));
    EXPECT_EQ(entry.text(QStringLiteral("Thumb::URI")).toUtf8(), ThumbnailUri(file));
    EXPECT_EQ(test::Quadrant(entry, 4, 4), 'R');  // upright: red at the top left
    EXPECT_EQ(test::Quadrant(entry, 4, 28), 'G'); // lime at the bottom left
    // For alpha fixtures the bottom right must be fully transparent and the top right about half
    // transparent (127 ± 3); for the others both must be opaque.
    EXPECT_EQ(qAlpha(entry.pixel(44, 28)), c.alpha ? 0 : 255);
    EXPECT_NEAR(qAlpha(entry.pixel(44, 4)), c.alpha ? 127 : 255, 3);
    EXPECT_EQ(LoadCachedThumbnail(Root(), file, 128).size(), QSize(48, 32));
}

INSTANTIATE_TEST_SUITE_P(Table, FormatThumbnailTest,
                         ::testing::Values(FormatCase{"exif6.jpg", false}, FormatCase{"plain.bmp", false},
                                           FormatCase{"alpha.png", true}, FormatCase{"exif6.png", false},
                                           FormatCase{"plain.gif", false}, FormatCase{"alpha.webp", true},
                                           FormatCase{"alpha.tif", true}, FormatCase{"irot6.heic", false},
                                           FormatCase{"alpha.heic", true}, FormatCase{"alpha.avif", true}),
                         [](const auto& p) { return test::ParamName(p.param.fixture); });

TEST_F(ThumbnailTest, ForgetRemovesEveryEntryOfTheFile) {
    const QString file = Jpeg("f.jpg", 300, 300);
    MakeThumbnail(Root(), file, 128);
    MakeThumbnail(Root(), file, 256);
    // The 128 and 256 requests land in normal and large, so the file has two entries before
    // ForgetThumbnails.
    ASSERT_EQ(CacheFiles().size(), 2);
    ForgetThumbnails(Root(), file);
    EXPECT_TRUE(CacheFiles().isEmpty());
}

// ---- the jobs ----

class ThumbnailJobsTest : public ThumbnailTest {
protected:
    ThumbnailJobsTest() {
        static int argc = 1;
        static char name[] = "test_imaging";
        static char* argv[] = {name, nullptr};
        // QSignalSpy::wait and queued delivery need an application object. argc and argv are
        // static because QCoreApplication keeps references to them for its whole lifetime.
        m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Waits until count signals have arrived on spy (bounded).
    static bool WaitFor(QSignalSpy& spy, int count) {
        // Loops because one wait may end after fewer than the missing signals, and gives up once a
        // wait of kWait passes with none.
        while (spy.count() < count)
            if (!spy.wait(kWait))
                return false;
        return true;
    }
    // Sorted first arguments, so the delivery order of parallel workers does not matter.
    static QStringList Paths(const QSignalSpy& spy) {
        QStringList paths;
        for (const QList<QVariant>& args : spy)
            paths << args.at(0).toString();
        paths.sort();
        return paths;
    }

    // Destroyed with the fixture, after every ThumbnailJobs made in a test body.
    std::unique_ptr<QCoreApplication> m_app;
};

TEST_F(ThumbnailJobsTest, DeliversThumbnailsAndFailuresOnTheOwnersThread) {
    ThumbnailJobs jobs(Root());
    QSignalSpy ready(&jobs, &ThumbnailJobs::Ready), failed(&jobs, &ThumbnailJobs::Failed);
    bool onOwnerThread = true;
    // Connected without a context object, the lambda runs in the thread that emits Ready, so this
    // shows the signal itself is emitted on the owner's thread.
    QObject::connect(&jobs, &ThumbnailJobs::Ready,
                     [&] { onOwnerThread &= QThread::currentThread() == m_app->thread(); });
    const QString a = Jpeg("a.jpg", 400, 200), b = Jpeg("b.jpg", 100, 400), bad = Garbage("bad.jpg");
    jobs.Request({a, bad, b, a}, 128); // a listed twice: made once
    ASSERT_TRUE(WaitFor(ready, 2));
    ASSERT_TRUE(WaitFor(failed, 1));
    // Draining the workers and the event queue first means a duplicate or late delivery would show
    // up in the checks below.
    jobs.WaitUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(Paths(ready), (QStringList{a, b}));
    EXPECT_EQ(Paths(failed), QStringList{bad});
    EXPECT_TRUE(onOwnerThread);
    for (const QList<QVariant>& args : ready)
        EXPECT_EQ(args.at(1).value<QImage>().size(), args.at(0).toString() == a ? QSize(128, 64) : QSize(32, 128));
    // Only a and b leave entries; bad leaves none in normal or large.
    EXPECT_EQ(CacheFiles().size(), 2);
}

TEST_F(ThumbnailJobsTest, CachedEntryIsServedAndAKnownFailureIsNotRetried) {
    const QString cachedFile = Garbage("cached.jpg");
    WriteEntry(cachedFile, 128, test::Uniform(80, 40, 0x00FF00), QString::fromUtf8(ThumbnailUri(cachedFile)),
               QString::number(MTime(cachedFile)), QString());
    const QString bad = Garbage("bad.jpg");
    // Fails bad once, so its fail mark exists before the jobs start.
    MakeThumbnail(Root(), bad, 128);
    ThumbnailJobs jobs(Root());
    QSignalSpy ready(&jobs, &ThumbnailJobs::Ready), failed(&jobs, &ThumbnailJobs::Failed);
    jobs.Request({cachedFile, bad}, 128);
    ASSERT_TRUE(WaitFor(ready, 1));
    ASSERT_TRUE(WaitFor(failed, 1));
    EXPECT_EQ(test::ColorAt(ready.at(0).at(1).value<QImage>(), 1, 1), 0x00FF00u);
    // The error for a remembered failure mentions "before" instead of coming from a new decode.
    EXPECT_TRUE(failed.at(0).at(1).toString().contains(QStringLiteral("before")));
}

TEST_F(ThumbnailJobsTest, CancelDropsEveryResultNotYetDelivered) {
    QStringList paths;
    for (int i = 0; i < 12; ++i)
        paths << Jpeg(QStringLiteral("p%1.jpg").arg(i).toUtf8().constData(), 160, 120);
    ThumbnailJobs jobs(Root());
    QSignalSpy ready(&jobs, &ThumbnailJobs::Ready), failed(&jobs, &ThumbnailJobs::Failed);
    jobs.Request(paths, 128);
    // Cancel follows Request at once; results of jobs already running must be dropped even though
    // they are posted.
    jobs.Cancel();
    jobs.WaitUntilIdle(); // the jobs running at the Cancel have finished and posted their results
    QCoreApplication::processEvents();
    EXPECT_EQ(ready.count(), 0);
    EXPECT_EQ(failed.count(), 0);

    // The same object serves the next folder.
    jobs.Request({paths[0]}, 128);
    // Cancel left the object usable: a new Request is served normally.
    ASSERT_TRUE(WaitFor(ready, 1));
    EXPECT_EQ(ready.at(0).at(0).toString(), paths[0]);
}

TEST_F(ThumbnailJobsTest, RequestReplacesThePendingWork) {
    QStringList first;
    // Enough work that the workers cannot have taken all of it between the two requests.
    for (int i = 0; i < 100; ++i)
        first << Jpeg(QStringLiteral("f%1.jpg").arg(i).toUtf8().constData(), 480, 360);
    const QString second = Jpeg("second.jpg", 64, 64);
    ThumbnailJobs jobs(Root());
    QSignalSpy ready(&jobs, &ThumbnailJobs::Ready);
    jobs.Request(first, 128);
    // Follows the first Request at once. The rest of the hundred still pending must be dropped
    // while second is made.
    jobs.Request({second}, 128);
    jobs.WaitUntilIdle();
    QCoreApplication::processEvents();
    const QStringList got = Paths(ready);
    EXPECT_TRUE(got.contains(second));
    EXPECT_LT(got.size(), 1 + first.size()); // only the jobs already running went on
}

// The cache is shared with other programs: what stands under an entry's name is replaced, never written through
// or waited on.
TEST_F(ThumbnailJobsTest, ALinkOrAPipeUnderAnEntrysNameIsReplaced) {
    const std::string kOwn = "the user's own file";
    const QString victim = File("victim.txt");
    test::WriteFile(victim.toStdString(), kOwn);
    const struct {
        const char* name;
        bool pipe;
    } cases[] = {{"linked.jpg", false}, {"piped.jpg", true}};
    // Each case fills the entry's name beforehand: with a symlink to the user's file, or with a
    // FIFO that would block any writer without a reader.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Jpeg(c.name, 160, 120);
        const QString entry = ThumbnailCachePath(Root(), file, 128);
        QDir().mkpath(QFileInfo(entry).path());
        const QByteArray name = QFile::encodeName(entry);
        ASSERT_EQ(c.pipe ? ::mkfifo(name.constData(), 0600) : ::symlink(victim.toUtf8().constData(), name.constData()),
                  0);
        ThumbnailJobs jobs(Root());
        QSignalSpy ready(&jobs, &ThumbnailJobs::Ready);
        jobs.Request({file}, 128);
        const bool made = WaitFor(ready, 1);
        if (!made && c.pipe) // let a worker stuck on the pipe go, so that the test can end
            ::close(::open(name.constData(), O_WRONLY | O_NONBLOCK));
        ASSERT_TRUE(made);
        struct stat st {};
        // lstat does not follow links, so a regular file here means the link or pipe itself was
        // replaced. The victim's content is checked once both cases have run.
        ASSERT_EQ(::lstat(name.constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_FALSE(LoadCachedThumbnail(Root(), file, 128).isNull());
    }
    EXPECT_EQ(test::ReadFile(victim.toStdString()), std::vector<std::uint8_t>(kOwn.begin(), kOwn.end()));
}

TEST_F(ThumbnailJobsTest, DestroyedWithWorkPendingJoinsCleanly) {
    QStringList paths;
    for (int i = 0; i < 8; ++i)
        paths << Jpeg(QStringLiteral("d%1.jpg").arg(i).toUtf8().constData(), 160, 120);
    {
        // Destroyed right after Request, while workers may already be running.
        ThumbnailJobs jobs(Root());
        jobs.Request(paths, 128);
    }
    QCoreApplication::processEvents(); // nothing is delivered to the destroyed object
    // The tasks still running end before the fixture removes their files.
    tasks::ThreadPool(tasks::Pool::Work).waitForDone();
    SUCCEED();
}

TEST_F(ThumbnailJobsTest, ReleasingTheJobsDoesNotWaitForADecode) {
    const QString picture = Jpeg("big.jpg", 1600, 1200);
    test::Gate gate;
    std::promise<void> made;
    bool delivered = false;
    auto jobs = std::make_unique<ThumbnailJobs>(
        Root(), nullptr, [&](const QString& root, const QString& path, int size, QString* error) {
            gate.Pass();
            QImage image = MakeThumbnail(root, path, size, error);
            made.set_value();
            return image;
        });
    QObject::connect(jobs.get(), &ThumbnailJobs::Ready, [&] { delivered = true; });
    jobs->Request({picture}, 128);
    ASSERT_TRUE(gate.WaitReached());
    // Destroying the jobs must return while the gate is still closed, so it does not wait for the
    // held decode.
    EXPECT_TRUE(test::ReturnsBeforeTheGateOpens(gate, [&] { jobs.reset(); }));
    // The decode still runs to its end after release; made is set only once MakeThumbnail returns.
    ASSERT_EQ(made.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    tasks::ThreadPool(tasks::Pool::Work).waitForDone();
    QCoreApplication::processEvents();
    // The result finished after destruction must not reach the Ready connection.
    EXPECT_FALSE(delivered);
}

} // namespace
} // namespace muralo::imaging
