// The browser window offscreen: its models over real temporary folders, its handlers through the whole
// program on the fake desktop.
#include "app/shell/BrowserPresenter.h"
#include "app/shell/FileList.h"
#include "app/shell/FolderTree.h"
#include "app/shell/MainWindow.h"
#include "app/shell/PreviewPanel.h"
#include "app/shell/Program.h"
#include "app/sources/WallpaperStorage.h"
#include "tests/core/CoreFixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace muralo::testing {
namespace {

// Short helper for QString literals in the tables below.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

TEST(FileListFilter, ExtensionMustOccurInsideTheFilterText) {
    // Each row checks one file name against the list filter. Letter case never matters in these
    // rows, a name ending in ".txt" after ".jpg" is out, and fragments such as "j" or "Bm" are
    // kept while "p", "web" and "pngx" are not.
    const std::pair<const char*, bool> cases[] = {
        {"a.JPG", true},   {"b.bmp", true},         {"c.jpeg", true},      {"d.png", true},      {"noextension", false},
        {"short.j", true}, {"short.Bm", true},      {".hidden.jpg", true}, {"x.jpg.txt", false}, {"two.dots.bmp", true},
        {"bar.|", false},  {"pipe.jpg|.bmp", true}, {"e.GIF", true},       {"f.WebP", true},     {"g.tif", true},
        {"h.TIFF", true},  {"i.heic", true},        {"j.HEIF", true},      {"k.avif", true},     {"l.jfif", true},
        {"m.dib", true},   {"n.jpe", true},         {"o.hif", true},       {"p.pngx", false},    {"header.h", false},
        {"lib.a", false},  {"x.p", false},          {"y.web", false},
    };
    for (const auto& [name, listed] : cases)
        EXPECT_EQ(VELPrevEnumFolder(S(name)), listed) << name;
}

TEST(FileListOrder, NamesSortAsPeopleReadThem) {
    // The array is in the expected order. In these pairs: "a" < "B" < "b", digit runs compare as
    // numbers (img2 < img10 < img100), and "img02" sorts before "img2".
    const char* const sorted[] = {"a.jpg",    "B.jpg",     "b.jpg",      "img1.jpg",   "img02.jpg",
                                  "img2.jpg", "img10.jpg", "img10a.jpg", "img100.jpg", "x"};
    // Every neighbouring pair is checked both ways, so each comparison must be strict and its
    // reverse must give the opposite sign.
    for (std::size_t i = 0; i + 1 < std::size(sorted); ++i) {
        EXPECT_LT(NaturalCompare(S(sorted[i]), S(sorted[i + 1])), 0) << sorted[i] << " < " << sorted[i + 1];
        EXPECT_GT(NaturalCompare(S(sorted[i + 1]), S(sorted[i])), 0) << sorted[i + 1] << " > " << sorted[i];
    }
    EXPECT_EQ(NaturalCompare(S("same.jpg"), S("same.jpg")), 0);
}

TEST(PreviewLayout, BoxKeepsTheDesignRatioAndIsCentred) {
    struct Case {
        QSize panel;
        QRect box;
    };
    // The rule the rows pin down: if the panel's height × 1.3333 exceeds its width, the box is
    // width − 8 wide and that ÷ 1.3333 high. Otherwise it is height − 8 high and that × 1.3333
    // wide, rounded to the nearest pixel. The box is then centred, with the fraction of the
    // leftover dropped. For 400x200: 267 wide, (400 − 267)/2 = 66.
    const Case cases[] = {
        {{400, 200}, {66, 4, 267, 192}},  // 200 x 1.3333 = 266.66: from the panel's height
        {{200, 400}, {4, 128, 192, 144}}, // from the width: 192 / 1.3333 = 144.0
        {{300, 225}, {0, 4, 300, 217}},   // 225 x 1.3333 = 299.99 is not above 300: from the height
        {{301, 226}, {4, 3, 293, 220}},   // 226 x 1.3333 = 301.3 is: 293 / 1.3333 = 219.75 rounds up
        {{100, 100}, {4, 15, 92, 69}},    // 92 / 1.3333 = 69.0017
        {{8, 8}, {4, 4, 0, 0}},           // nothing left to draw in
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewBoxRect(c.panel), c.box) << c.panel.width() << "x" << c.panel.height();
}

TEST(PreviewInfo, BitDepthAndSizeTexts) {
    // Only the listed depths get an "Nb" text. 0 and 12 give an empty string.
    const std::pair<int, const char*> depths[] = {{0, ""},     {1, "1b"},   {4, "4b"},   {8, "8b"}, {15, "15b"},
                                                  {16, "16b"}, {24, "24b"}, {32, "32b"}, {12, ""}};
    for (const auto& [bits, text] : depths)
        EXPECT_EQ(BitDepthText(bits), S(text)) << bits;
    // Sizes are whole kilobytes, truncated: 3000000/1024 = 2929.7 gives 2929. The 5 GB row needs
    // the 64-bit argument.
    const std::pair<qint64, const char*> sizes[] = {
        {0, "0 kb"}, {1023, "0 kb"}, {1024, "1 kb"}, {3000000, "2929 kb"}, {5000000000LL, "4882812 kb"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(FileSizeText(bytes), S(text)) << bytes;
}

TEST(PreviewPaint, WhiteFrameBlackOutlineAndThePictureFitted) {
    QImage wide(40, 20, QImage::Format_RGB32);
    wide.fill(qRgb(200, 0, 0));
    // A 40x20 picture in a 100x80 box is fitted to the width. This leaves white bands above and
    // below, inside the black outline at the corners.
    const QImage box = ComposePreview(wide, QSize(100, 80));
    ASSERT_EQ(box.size(), QSize(100, 80));
    EXPECT_EQ(QColor(box.pixel(0, 0)), QColor(Qt::black));
    EXPECT_EQ(QColor(box.pixel(99, 79)), QColor(Qt::black));
    EXPECT_EQ(QColor(box.pixel(50, 5)), QColor(Qt::white)) << "above a landscape picture fitted to the width";
    EXPECT_EQ(QColor(box.pixel(50, 40)), QColor(200, 0, 0));
    // A null image still yields a frame of the requested size: white inside, black at the edge.
    const QImage empty = ComposePreview(QImage(), QSize(30, 20));
    EXPECT_EQ(QColor(empty.pixel(15, 10)), QColor(Qt::white)) << "a damaged picture shows the empty frame";
    EXPECT_EQ(QColor(empty.pixel(0, 10)), QColor(Qt::black));
}

// A program folder with a folder of pictures beside it.
class BrowserFixture : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // Raises the log's size limit so that no line the tests look for is cut.
        log.SetMaxSize(100); // the browser writes much: room for all of it, as the program has
        // The program's config, data and cache folders point inside the fixture's folder, so
        // nothing outside it is read or written.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            ::setenv(v, (dir / v).c_str(), 1);
        ::setenv("MURALO_TRAY_WAIT_MS", "0", 1);
        pics = dir / "pics";
        fs::create_directories(pics / "sub");
        // Written in an order that is not the expected one, so the listing's sort is what the
        // tests see.
        for (const char* name : {"img10.jpg", "img2.jpg", "a.JPG", "b.bmp"})
            Picture("pics/" + std::string(name), qRgb(10, 20, 200), QSize(40, 30));
        // Non-pictures whose names come close to picture names. The list must leave all three out.
        for (const char* name : {"c.jpg.txt", "d.pn", "notes"})
            WriteText(pics / name, "x");
        fs::create_directories(pics / "folder.jpg"); // a folder is never a file of the list
    }
    void TearDown() override {
        // The program goes first, because its exit still writes into the fixture's folder before
        // CoreFixture::TearDown removes it.
        program.reset();
        CoreFixture::TearDown();
    }
    TForm1& Start(const std::string& ini = "[main]\r\nfirstLaunch=0\r\n") {
        // The settings file is written before Create, so the program reads it. Init follows
        // Create.
        WriteText(dir / "muralo.ini", ini);
        program = std::make_unique<Program>(Deps(), nullptr);
        program->Create();
        program->Init();
        return *program->mainWindow();
    }
    // Shows the folder and waits (bounded) until its files are listed.
    void Browse(TForm1& form, const fs::path& folder) {
        // The spy is attached before browsing, so a listing that arrives at once is not missed.
        // The wait happens only while the model shows another folder or has sent nothing yet.
        QSignalSpy listed(form.Files(), &FileListModel::listed);
        ASSERT_TRUE(form.BrowseToFolder(Q(folder)));
        if (form.Files()->Folder() != Q(folder) || listed.isEmpty()) {
            ASSERT_TRUE(listed.wait(10000));
        }
    }
    static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
    QStringList Names(TForm1& form) {
        QStringList out;
        for (int r = 0; r < form.Files()->rowCount(); ++r)
            out << form.Files()->Entry(r).name;
        return out;
    }
    // Sets the list's current row the way a click does, which drives the window's selection
    // handler.
    void Select(TForm1& form, int row) {
        form.ListView()->selectionModel()->setCurrentIndex(form.Files()->index(row, 0),
                                                           QItemSelectionModel::ClearAndSelect);
    }

    fs::path pics;
    std::unique_ptr<Program> program;
};

TEST_F(BrowserFixture, ListsPicturesOfTheChosenFolderInReadingOrder) {
    TForm1& form = Start();
    Browse(form, pics);
    // Sorted naturally, with letter case ignored. The three non-pictures and the "folder.jpg"
    // folder are left out.
    EXPECT_EQ(Names(form), (QStringList{S("a.JPG"), S("b.bmp"), S("img2.jpg"), S("img10.jpg")}));
    EXPECT_EQ(form.StatusText(), S("Total files: 4"));
    EXPECT_EQ(form.Files()->RowOf(Q(pics / "b.bmp")), 1);
    EXPECT_EQ(form.Files()->RowOf(Q(pics / "c.jpg.txt")), -1);
    EXPECT_EQ(form.Files()->RowOf(Q(dir / "b.bmp")), -1) << "another folder's file has no node here";
    Browse(form, pics / "sub");
    EXPECT_EQ(form.StatusText(), S("Total files: 0"));
}

// Each file holds only "x". The listing goes by name alone, so every extension in the table
// appears, and header.h does not.
TEST_F(BrowserFixture, ListsEveryFormatOfTheTable) {
    QStringList names;
    for (const char* name : {"a.jpeg", "b.PNG", "c.gif", "d.webp", "e.tiff", "f.heic", "g.avif", "h.dib"}) {
        WriteText(pics / "sub" / name, "x");
        names << S(name);
    }
    WriteText(pics / "sub" / "header.h", "x");
    TForm1& form = Start();
    Browse(form, pics / "sub");
    EXPECT_EQ(Names(form), names);
}

TEST_F(BrowserFixture, NamesThatAreNotTextAreLeftOutAndLogged) {
    // The name holds bytes that are not valid text. POSIX open creates it from the raw bytes.
    const std::string raw = (pics / "bad\xff\xfe.jpg").string();
    const int fd = ::open(raw.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    TForm1& form = Start();
    Browse(form, pics);
    // Still only the four pictures. The bad name is dropped and logged, and the rest of the folder
    // is still listed.
    EXPECT_EQ(form.Files()->rowCount(), 4);
    EXPECT_NE(Log().find("names in " + pics.string() + " are not valid text and are left out"), std::string::npos);
}

TEST_F(BrowserFixture, FirstChangeNoticeOnlyArmsThenSelectionFillsAndIsSaved) {
    TForm1& form = Start();
    Browse(form, pics);
    // Browsing alone selects nothing, even though the list's change handler has already run.
    EXPECT_TRUE(form.SelectedImage().isEmpty());
    EXPECT_TRUE(LogHas("VELPrevChange->"));
    Select(form, 1);
    EXPECT_EQ(form.SelectedImage(), Q(pics / "b.bmp"));
    EXPECT_TRUE(LogHas("FillPreview->"));
    EXPECT_TRUE(LogHas("SaveListPrevView " + (pics / "b.bmp").string()));
    EXPECT_NE(Ini().find("SelectedImage=" + (pics / "b.bmp").string()), std::string::npos);
    // The saved selection and its scroll position both reach the settings file right away.
    EXPECT_NE(Ini().find("VELPrevPosY=0"), std::string::npos);
}

TEST_F(BrowserFixture, PreviousAndNextStopAtTheEnds) {
    TForm1& form = Start();
    Browse(form, pics);
    struct Step {
        void (TForm1::*handler)();
        int expectRow;
    };
    Select(form, 0);
    // Expected rows show the first handler going back and the second going forward. Each stays put
    // at its end: row 0 going back, row 3 going forward.
    const Step steps[] = {{&TForm1::ToolButton1Click, 0}, {&TForm1::ToolButton2Click, 1},
                          {&TForm1::ToolButton2Click, 2}, {&TForm1::ToolButton2Click, 3},
                          {&TForm1::ToolButton2Click, 3}, {&TForm1::ToolButton1Click, 2}};
    for (const Step& s : steps) {
        (form.*s.handler)();
        EXPECT_EQ(form.SelectedImage(), form.Files()->PathAt(s.expectRow));
    }
}

TEST_F(BrowserFixture, InfoLabelsFromThePictureFacts) {
    TForm1& form = Start();
    const QString path = Q(pics / "b.bmp");
    imaging::PictureFacts facts;
    facts.size = QSize(640, 480);
    facts.bitDepth = 24;
    facts.fileSize = 3000000;
    facts.modified = QDateTime(QDate(2024, 2, 29), QTime(10, 0));
    form.FillInfo(path, facts);
    EXPECT_EQ(form.InfoText(S("Name")), S("b.bmp"));
    EXPECT_EQ(form.InfoText(S("Path")), path);
    // The resolution text joins the size with BitDepthText(24). The 3000000-byte size becomes 2929
    // kb, as in PreviewInfo.
    EXPECT_EQ(form.InfoText(S("Resolution")), S("640x480 24b"));
    EXPECT_EQ(form.InfoText(S("File size")), S("2929 kb"));
    EXPECT_EQ(form.InfoText(S("Date")), QLocale::system().toString(QDate(2024, 2, 29), QLocale::ShortFormat));

    // A file that is gone keeps the date and size of the last one.
    imaging::PictureFacts gone;
    gone.error = S("no such file");
    // Facts with an error: the name and a "0x0 " resolution with no depth text. The file size and
    // date keep the previous picture's values.
    form.FillInfo(Q(pics / "gone.jpg"), gone);
    EXPECT_EQ(form.InfoText(S("Name")), S("gone.jpg"));
    EXPECT_EQ(form.InfoText(S("Resolution")), S("0x0 "));
    EXPECT_EQ(form.InfoText(S("File size")), S("2929 kb"));
}

TEST_F(BrowserFixture, DoubleClickAndSetButtonSetTheSelectedPicture) {
    TForm1& form = Start();
    Browse(form, pics);
    Select(form, 2);
    const std::size_t before = desktop.applyCalls.size();
    QSignalSpy finished(program->browser(), &BrowserPresenter::changeFinished);
    QAbstractItemView* view = form.ListView();
    // Emits the view's doubleClicked signal directly, as a double click would. This must set the
    // selected row's picture exactly once.
    Q_EMIT view->doubleClicked(form.Files()->index(2, 0));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    EXPECT_EQ(finished.first(), (QVariantList{Q(pics / "img2.jpg"), true}));
    ASSERT_EQ(desktop.applyCalls.size(), before + 1);
    EXPECT_EQ(program->core().applier().GetCurrentWallpaper(), (pics / "img2.jpg").string());
    EXPECT_TRUE(LogHas("BtnSetClick->"));

    // A style from the button's menu sets it in that style, without a history entry.
    form.Action(S("pTile1"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    EXPECT_EQ(desktop.applyCalls.size(), before + 2);
    EXPECT_TRUE(LogHas("ChangeWpSetStyle"));
}

TEST_F(BrowserFixture, FindCurrentWallpaperBrowsesAndSelectsIt) {
    TForm1& form = Start();
    const std::string current = (pics / "img10.jpg").string();
    // Settle lets the change finish. The list is then moved to another folder, so the find action
    // has to browse back.
    ASSERT_TRUE(program->core().applier().SetWallpaper(current, wsCenter, true));
    Settle(program->core());
    Browse(form, pics / "sub");
    QSignalSpy listed(form.Files(), &FileListModel::listed);
    // The action may list the folder later. The wait is needed only if nothing is selected yet
    // when it returns.
    form.actFindCurrWallpaperExecute();
    if (form.SelectedImage().isEmpty()) {
        ASSERT_TRUE(listed.wait(10000));
    }
    EXPECT_EQ(form.SelectedImage(), Q(pics / "img10.jpg"));
    // CurrentFolder ends with a slash, unlike the paths the list model reports.
    EXPECT_EQ(form.CurrentFolder(), Q(pics) + S("/"));
}

TEST_F(BrowserFixture, ViewStyleIsWrittenAndTheNextStartOpensInIt) {
    {
        TForm1& form = Start();
        QMenu* menu = form.Menu(S("pMenuPrevList"));
        ASSERT_NE(menu, nullptr);
        QStringList captions;
        for (QAction* a : menu->actions())
            captions << (a->isSeparator() ? S("-") : a->text());
        EXPECT_EQ(captions, (QStringList{S("Copy image path to clipboard"), S("-"), S("Large icons"), S("Small Icons"),
                                         S("List"), S("Thumbnails"), S("Report")}));
        EXPECT_TRUE(form.Action(S("pPrevThumbnails"))->isChecked()) << "the default view";
        form.Action(S("pPrevReport"))->trigger();
        EXPECT_TRUE(LogHas("pPrevReportClick->"));
        EXPECT_NE(Ini().find("FileListViewPrev=Report"), std::string::npos);
        // The program goes inside the block, so the form reference is not used after it.
        program.reset();
    }
    // The second start reads the file the first one wrote. The Report view must then be checked
    // and the list view replaced by the one of that name.
    TForm1& form = Start(ReadText(dir / "muralo.ini"));
    EXPECT_TRUE(form.Action(S("pPrevReport"))->isChecked());
    EXPECT_EQ(form.ListView()->objectName(), S("VELPrevReport"));
}

TEST_F(BrowserFixture, OpenedFoldersAndPaneWidthsComeBackAtTheNextStart) {
    {
        TForm1& form = Start("[main]\r\nfirstLaunch=0\r\n[view]\r\nPanShellLeftWidth=500\r\nPanTreeWidth=180\r\n");
        form.actShowExecute();
        Browse(form, pics);
        // Expands the pictures folder's node, so the exit has an opened folder to store.
        form.Tree()->expand(form.TreeModel()->IndexOf(Q(pics)));
        program.reset(); // the exit saves the settings and the ticks
    }
    // The ticks file keeps the opened folder as a line of its own, starting with '>'.
    EXPECT_NE(ReadText(dir / "checked.dat").find(">" + pics.string() + "\n"), std::string::npos);
    const std::string ini = Ini();
    EXPECT_NE(ini.find("PanShellLeftWidth=500"), std::string::npos);
    EXPECT_NE(ini.find("PanTreeWidth=180"), std::string::npos);
    EXPECT_NE(ini.find("treeposY="), std::string::npos);

    // A start with the saved settings must open the same node again.
    TForm1& form = Start(ini);
    EXPECT_TRUE(form.Tree()->isExpanded(form.TreeModel()->IndexOf(Q(pics))));
}

TEST_F(BrowserFixture, PaneWidthsOfAWindowNeverShownAreLeftAsStored) {
    ::setenv("MURALO_TRAY_WAIT_MS", "600000", 1); // the window does not stand in for a missing tray
    TForm1& form = Start("[main]\r\nfirstLaunch=0\r\n[view]\r\nPanShellLeftWidth=500\r\nPanTreeWidth=180\r\n");
    ASSERT_FALSE(form.isVisible());
    // What the event loop does to the hidden window before the exit.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    program.reset(); // start and exit without the window
    const std::string ini = Ini();
    EXPECT_NE(ini.find("PanShellLeftWidth=500"), std::string::npos) << ini;
    EXPECT_NE(ini.find("PanTreeWidth=180"), std::string::npos) << ini;
}

TEST_F(BrowserFixture, HiddenWindowWatchesNothingAndCatchesUpWhenShown) {
    TForm1& form = Start();
    form.actShowExecute();
    Browse(form, pics);
    // While shown, exactly one folder is watched, and so is the tree.
    EXPECT_EQ(form.WatchedFolders(), 1);
    EXPECT_TRUE(form.TreeModel()->Watching());
    ASSERT_TRUE(form.Tree()->isExpanded(form.TreeModel()->IndexOf(Q(dir))));

    form.hide();
    EXPECT_EQ(form.WatchedFolders(), 0);
    EXPECT_FALSE(form.TreeModel()->Watching());
    // Twenty new files while hidden must not bring the watching back.
    for (int i = 0; i < 20; ++i) // a burst of changes nobody looks at
        Picture("pics/new" + std::to_string(i) + ".jpg");
    QCoreApplication::processEvents();
    EXPECT_EQ(form.WatchedFolders(), 0);
    EXPECT_FALSE(form.TreeModel()->Watching());

    // Shown again: the same folder, opened as it was, and the changes made meanwhile.
    form.actShowExecute();
    EXPECT_EQ(form.WatchedFolders(), 1);
    EXPECT_TRUE(form.TreeModel()->Watching());
    EXPECT_EQ(form.Files()->Folder(), Q(pics));
    EXPECT_TRUE(form.Tree()->isExpanded(form.TreeModel()->IndexOf(Q(dir))));
    EXPECT_EQ(form.TreeModel()->FolderPath(form.Tree()->currentIndex()), Q(pics));
    // Shown again, the listing catches up with the files made meanwhile, new19 included, within
    // the bound.
    QTRY_VERIFY_WITH_TIMEOUT(form.Files()->RowOf(Q(pics / "new19.jpg")) >= 0, 10000);
}

TEST_F(BrowserFixture, MenusCarryTheirCaptions) {
    TForm1& form = Start();
    auto captions = [&](const char* name) {
        QStringList out;
        for (QAction* a : form.Menu(S(name))->actions())
            out << (a->isSeparator() ? S("-") : a->text());
        return out;
    };
    EXPECT_EQ(captions("pMenuPrevImg"),
              (QStringList{S("Copy current wallpaper image path to clipboard"),
                           S("Copy selected  image path to clipboard"), S("Find and select current wallpaper image")}));
    EXPECT_EQ(captions("PMenuSetWallpStyle"), (QStringList{S("Stretch"), S("Center"), S("Tile"), S("Auto")}));
    EXPECT_TRUE(captions("VELPrevShellMenu").contains(S("Muralo menu")));
}

TEST_F(BrowserFixture, ListTakesNoKeys) {
    TForm1& form = Start();
    Browse(form, pics);
    Select(form, 0);
    // A Down key press reaches the list's key handler, which logs it. The current row stays where
    // it was.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(form.ListView(), &down);
    EXPECT_EQ(form.SelectedImage(), form.Files()->PathAt(0));
    EXPECT_TRUE(LogHas("VELPrevKeyDown->"));
}

TEST_F(BrowserFixture, PreviewLoadsOffTheWindowAndFillsTheFacts) {
    TForm1& form = Start();
    form.actShowExecute();
    // Files with picture names but content that is no picture. Their decode fails.
    WriteText(pics / "broken.jpg", "this is no picture");
    WriteText(pics / "broken.bmp", "BMthis is no picture either");
    Browse(form, pics);
    struct Case {
        const char* name;
        const char* resolution;
        bool picture;
    };
    const Case cases[] = {
        {"b.bmp", "40x30 24b", true},
        {"a.JPG", "40x30 24b", true},
        {"broken.jpg", "0x0 ", false},
        {"broken.bmp", "0x0 ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy filled(&form, &TForm1::previewFilled);
        const int row = form.Files()->RowOf(Q(pics / c.name));
        ASSERT_GE(row, 0);
        Select(form, row);
        ASSERT_TRUE(filled.wait(10000));
        EXPECT_EQ(form.InfoText(S("Name")), S(c.name));
        EXPECT_EQ(form.InfoText(S("Resolution")), S(c.resolution));
        // The size shown is the file's own, even when the decode fails.
        EXPECT_EQ(form.InfoText(S("File size")), FileSizeText(fs::file_size(pics / c.name)));
        // A failed decode leaves a null preview. A picture that decodes leaves a non-null one.
        EXPECT_EQ(form.PreviewPicture().isNull(), !c.picture);
    }
    EXPECT_TRUE(LogHas("Image file has unknown format"));
}

TEST_F(BrowserFixture, FourTurnsGiveTheFileBackAndThePreviewFollows) {
    // A size of whole blocks, so that every turn is lossless.
    QImage img(32, 16, QImage::Format_RGB32);
    // Fills each pixel differently, so the file's bytes depend on every pixel.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            img.setPixel(x, y, qRgb(x * 8, y * 16, 100));
    SaveImage((pics / "turn.jpg").string(), img);
    const std::string original = ReadText(pics / "turn.jpg");
    TForm1& form = Start();
    form.actShowExecute();
    Browse(form, pics);
    {
        QSignalSpy filled(&form, &TForm1::previewFilled);
        Select(form, form.Files()->RowOf(Q(pics / "turn.jpg")));
        // The first preview must arrive before the turns, so that each wait below belongs to a
        // turn.
        ASSERT_TRUE(filled.wait(10000));
    }
    struct Turn {
        void (TForm1::*handler)();
        QSize size;
        const char* log;
    };
    // The resolution alternates between 16x32 and 32x16. Two turns one way and two the other add
    // up to no turn at all.
    const Turn turns[] = {{&TForm1::tbRotCwClick, {16, 32}, "tbRotCwClick->"},
                          {&TForm1::tbRotCwClick, {32, 16}, "tbRotCwClick->"},
                          {&TForm1::tbRotCCVClick, {16, 32}, "tbRotCCVClick->"},
                          {&TForm1::tbRotCCVClick, {32, 16}, "tbRotCCVClick->"}};
    for (const Turn& t : turns) {
        QSignalSpy rotated(&form, &TForm1::rotated);
        QSignalSpy filled(&form, &TForm1::previewFilled);
        (form.*t.handler)();
        ASSERT_TRUE(rotated.wait(10000));
        EXPECT_TRUE(rotated.first().at(1).toBool());
        // The preview may be filled before the rotation wait returns, so an earlier signal counts
        // as well.
        ASSERT_TRUE(filled.count() > 0 || filled.wait(10000));
        EXPECT_EQ(form.InfoText(S("Resolution")).section(QLatin1Char(' '), 0, 0),
                  QStringLiteral("%1x%2").arg(t.size.width()).arg(t.size.height()));
        EXPECT_TRUE(LogHas(t.log));
    }
    EXPECT_TRUE(LogHas("Rotated losslessly"));
    // Equal bytes show that no turn rewrote the picture with loss.
    EXPECT_EQ(ReadText(pics / "turn.jpg"), original) << "two turns each way are no change at all";
}

TEST_F(BrowserFixture, AFailedTurnIsToldAndAReadOnlyFileKeepsItsMode) {
    Picture("pics/locked.jpg", qRgb(10, 20, 200), QSize(32, 16));
    // Read permission only, for owner, group and others.
    fs::permissions(pics / "locked.jpg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string original = ReadText(pics / "locked.jpg");
    TForm1& form = Start();
    std::vector<std::string> messages;
    QObject::connect(program->browser(), &BrowserPresenter::message,
                     [&messages](const std::string& text) { messages.push_back(text); });
    form.actShowExecute();
    Browse(form, pics);
    Select(form, form.Files()->RowOf(Q(pics / "locked.jpg")));
    QSignalSpy rotated(&form, &TForm1::rotated);
    form.tbRotCwClick();
    ASSERT_TRUE(rotated.wait(10000));
    // The rotated signal reports failure, and exactly one message names the read-only cause.
    EXPECT_FALSE(rotated.first().at(1).toBool());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("read-only"), std::string::npos) << messages[0];
    EXPECT_EQ(ReadText(pics / "locked.jpg"), original);
    // The mode bits, masked with perms::all, must be exactly those set above.
    EXPECT_EQ(fs::status(pics / "locked.jpg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(BrowserFixture, ALongPathIsShortenedInTheMiddle) {
    TForm1& form = Start();
    form.actShowExecute();
    const QString path = S("/a/very/long/folder/name/that/never/fits/into/the/preview/panel/at/all/picture.jpg");
    imaging::PictureFacts facts;
    facts.size = QSize(40, 30);
    form.FillInfo(path, facts);
    auto* label = form.findChild<TElidedLabel*>(S("lbInfoPath"));
    ASSERT_NE(label, nullptr);
    // Narrows the label so the long path cannot fit.
    label->resize(120, label->height());
    EXPECT_EQ(form.InfoText(S("Path")), path);
    const QString shown = label->ShownText();
    // The shown text keeps the start and the end and puts U+2026 in the middle. The full path
    // stays in InfoText and in the tooltip.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(S("/a/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(S(".jpg"))) << shown.toStdString();
    EXPECT_EQ(label->toolTip(), path);
}

TEST_F(BrowserFixture, AFolderThatGoesWhileShownEmptiesTheList) {
    TForm1& form = Start();
    form.actShowExecute();
    fs::create_directories(dir / "brief");
    Picture("brief/x.jpg");
    Browse(form, dir / "brief");
    ASSERT_EQ(form.Files()->rowCount(), 1);
    QSignalSpy listed(form.Files(), &FileListModel::listed);
    fs::remove_all(dir / "brief");
    // The change notice lists the folder again (the tree may also move on to the parent).
    ASSERT_TRUE(listed.wait(10000));
    EXPECT_EQ(form.Files()->RowOf(Q(dir / "brief/x.jpg")), -1);
    if (form.Files()->Folder() == Q(dir / "brief")) {
        EXPECT_EQ(form.Files()->rowCount(), 0);
        // Listing a folder that is gone leaves an empty list and logs why it was not read.
        EXPECT_NE(Log().find("File list: " + (dir / "brief").string() + " not read: "), std::string::npos);
    }
}

TEST_F(BrowserFixture, TickInTheTreeIsSavedAndHidingTheWindowRescans) {
    TForm1& form = Start();
    form.actShowExecute();
    Browse(form, pics);
    FolderTreeModel& tree = *form.TreeModel();
    const QModelIndex folder = tree.IndexOf(Q(pics));
    ASSERT_TRUE(folder.isValid());
    EXPECT_EQ(tree.data(folder, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(tree.flags(folder) & Qt::ItemIsUserCheckable);
    // The tick is logged and written to the ticks file as a '+' line. Its parent then shows as
    // partly ticked, and the pool's change flag is set.
    ASSERT_TRUE(tree.setData(folder, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(LogHas("tv_Checked->"));
    EXPECT_NE(ReadText(dir / "checked.dat").find("+" + pics.string()), std::string::npos);
    EXPECT_EQ(tree.data(folder.parent(), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_TRUE(program->core().pool().Ticked().CkeckSetChanged);

    // The close box hides the window, keeps the folder and rescans.
    QSignalSpy done(&program->core().pool(), &ImagePool::scanFinished);
    // The close box only hides the window. It saves the folder, with a trailing slash, and starts
    // a rescan.
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(LogHas("HideWindow->"));
    EXPECT_NE(Ini().find("Path=" + pics.string() + "/"), std::string::npos);
    // The rescan may already have finished when the close returns. It finds the four pictures of
    // the fixture.
    ASSERT_TRUE(done.count() > 0 || done.wait(10000));
    EXPECT_EQ(program->core().pool().WStorage()->Count(), 4u);
}

TEST_F(BrowserFixture, TreeLeavesOutKernelFoldersAndShowsInheritedTicksOnLoad) {
    // A model of its own over its own ticks. The setter lambda writes each tick back into the same
    // TickedFolders.
    TickedFolders ticks;
    ticks.SetTick(Q(pics), Tick::Checked);
    ticks.SetTick(Q(pics / "sub"), Tick::Unchecked);
    // Ticks the pictures folder and unticks its subfolder, so the two children show different
    // inherited states.
    FolderTreeModel model(ticks, [&ticks](const QString& f, Tick t) { return ticks.SetTick(f, t); });
    // The folder's own mount looks like a network share: refused, with everything below it.
    const fs::path share = dir / "share";
    fs::create_directories(share / "inner");
    fs::create_directories(dir / "other");
    // The model gets no mount reader, so the filter set next is the only source of mounts.
    model.SetMountReader(nullptr);
    model.SetFilter(
        FolderFilter({{S("/"), S("ext4"), S("/dev/sda1"), false}, {Q(share), S("nfs4"), S("nas:/x"), false}}, Q(dir),
                     Q(dir / "data")));
    // /proc is refused, and so is everything below the share's mount.
    EXPECT_FALSE(model.IndexOf(S("/proc")).isValid());
    EXPECT_FALSE(model.IndexOf(Q(share / "inner")).isValid());
    const QPersistentModelIndex folder = model.IndexOf(Q(pics));
    ASSERT_TRUE(folder.isValid());
    // Loading the folder shows its subfolder with the tick it has, and the parent as partly ticked.
    QSignalSpy loaded(model.FileSystem(), &QFileSystemModel::directoryLoaded);
    model.fetchMore(folder);
    // Waits until both children of the folder are listed, or until a load wait times out.
    while (model.rowCount(folder) < 2 && loaded.wait(10000)) {
    }
    QStringList names;
    for (int r = 0; r < model.rowCount(folder); ++r) {
        const QModelIndex child = model.index(r, 0, folder);
        names << model.data(child, Qt::DisplayRole).toString();
        // Expected states: "sub" keeps its own untick, and "folder.jpg" inherits the tick of its
        // parent.
        const int want = names.back() == S("sub") ? Qt::Unchecked : Qt::Checked;
        EXPECT_EQ(model.data(child, Qt::CheckStateRole).toInt(), want) << names.back().toStdString();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{S("folder.jpg"), S("sub")}));
    EXPECT_EQ(model.data(folder, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    // Mixed is shown, never set.
    EXPECT_FALSE(model.setData(folder, Qt::PartiallyChecked, Qt::CheckStateRole));
    // The dir listing of the share's parent leaves the share out.
    const QPersistentModelIndex top = model.IndexOf(Q(dir));
    model.fetchMore(top);
    auto shown = [&] {
        QStringList out;
        for (int r = 0; r < model.rowCount(top); ++r)
            out << model.data(model.index(r, 0, top), Qt::DisplayRole).toString();
        return out;
    };
    // Waits until the parent's listing is in, shown by "other" appearing. Only then is the share's
    // absence meaningful.
    while (!shown().contains(S("other")) && loaded.wait(10000)) {
    }
    EXPECT_TRUE(shown().contains(S("pics")));
    EXPECT_FALSE(shown().contains(S("share")));
}

// Where the handlers of the picture sources leave their traces: each row's cause, then its line in log.txt.
TEST_F(BrowserFixture, SourceHandlersLeaveTheirTracesInTheLog) {
    TForm1& form = Start("[main]\r\nfirstLaunch=0\r\n[view]\r\nImageSource=0\r\n");
    form.actShowExecute();
    Browse(form, pics);
    FolderTreeModel& tree = *form.TreeModel();
    ImagePool& pool = program->core().pool();
    struct Row {
        const char* line;
        // Rows without a cause are produced by the last cause. For them the check is only that the
        // line appears at all.
        std::function<void()> cause; // none: the row before caused it too
    };
    const Row rows[] = {
        // A plug-in's manager form takes the "Picture lists" page, which the settings name as the source.
        {"WStorage load from favorites", [&] { form.PlaceInPictureLists(new QWidget(&form)); }},
        {"FillListsFromPictureList->", {}},
        {"WStorage.Clear->", {}},
        {"FillListsFromPictureList-<", {}},
        {"Restorechecked1Click->", [&] { form.Action(S("Restorechecked1"))->trigger(); }},
        {"ScanChecked, CkeckSetChanged=True",
         [&] {
             // A failing assertion here returns only from the lambda. The row's log check still
             // runs and then fails on its own.
             ASSERT_TRUE(pool.tv_Checked(Q(pics), Tick::Checked));
             pool.ScanChecked();
         }},
        {"ScanerNewDir->", {}},
        // A folder appears in a folder the tree has listed.
        {"tvShellNotify->",
         [&] {
             QSignalSpy loaded(tree.FileSystem(), &QFileSystemModel::directoryLoaded);
             const QModelIndex folder = tree.IndexOf(Q(pics));
             ASSERT_TRUE(folder.isValid());
             tree.fetchMore(folder);
             // Waits for the pictures folder's own listing, so the new folder arrives as a change
             // to a folder the tree has listed.
             while (!loaded.contains(QVariantList{Q(pics)}) && loaded.wait(20000)) {
             }
             ASSERT_TRUE(loaded.contains(QVariantList{Q(pics)}));
             fs::create_directories(pics / "new folder");
         }},
    };
    // Counts whole log lines: the text is framed by CRLF on both sides, and each search restarts
    // one character after the last match.
    auto count = [this](const std::string& line) {
        const std::string text = Log(), entry = "\r\n" + line + "\r\n";
        int n = 0;
        for (std::size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1))
            ++n;
        return n;
    };
    int before = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // `before` is taken just before the cause runs, so a line already in the log from an
        // earlier row does not count.
        if (row.cause) {
            before = count(row.line);
            row.cause();
        }
        // Polls for up to 2000 × 10 ms = 20 s, until the line's count rises above the expected
        // floor.
        for (int i = 0; i < 2000 && count(row.line) <= (row.cause ? before : 0); ++i)
            QTest::qWait(10);
        EXPECT_GT(count(row.line), row.cause ? before : 0);
    }
}

} // namespace
} // namespace muralo::testing
