/*
 * Tests how TWallpaperStorage picks the next picture: one-by-one order, random picks that do not
 * repeat within a cycle, the fallback when random draws keep landing on used entries, and stores
 * that are empty or fully used. It also covers ResetUsed, Clear, and filling a file list view.
 * ScriptedRandom takes the place of the store's random source, so a test fixes each drawn position
 * and counts reseeds and draws. TClockRandom fed a counting or a constant clock gives repeatable
 * sequences.
 */
#include "SourcesTestSupport.h"
#include "app/sources/WallpaperStorage.h"

#include <deque>
#include <gtest/gtest.h>
#include <set>

using namespace muralo;
using namespace muralo::test;

namespace {

// Draws positions from a script (repeating its last value) and counts what the store asked for.
class ScriptedRandom final : public TRandomSource {
public:
    // Kept outside the source and held by reference, because the store owns the source once it is
    // moved in and the test still has to read the counts.
    struct Counters {
        int reseeds = 0;
        int draws = 0;
    };
    ScriptedRandom(std::deque<std::size_t> script, Counters& counters) : m_script(std::move(script)), m_c(counters) {}
    void Reseed() override { ++m_c.reseeds; }
    // The bound argument is ignored. Once only the last value is left it repeats forever, so a
    // script of {0} always draws position 0.
    std::size_t Draw(std::size_t) override {
        ++m_c.draws;
        const std::size_t value = m_script.front();
        if (m_script.size() > 1)
            m_script.pop_front();
        return value;
    }

private:
    std::deque<std::size_t> m_script;
    Counters& m_c;
};

void Fill(TWallpaperStorage& store, std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        store.AddEntry(QString::fromUtf8(p), false);
}

// Starts from an empty path, so a call that picks nothing comes back empty.
QString Next(TWallpaperStorage& store, bool random) {
    QString path;
    store.GetNext(random, path);
    return path;
}

// The fourth call finds all three entries used, starts a new cycle and marks only /a.jpg again.
TEST(GetNext, OneByOneGoesInFileOrderThenStartsAgain) {
    TWallpaperStorage store;
    Fill(store, {"/a.jpg", "/b.jpg", "/c.jpg"});
    EXPECT_EQ(Next(store, false), QStringLiteral("/a.jpg"));
    EXPECT_EQ(Next(store, false), QStringLiteral("/b.jpg"));
    EXPECT_EQ(Next(store, false), QStringLiteral("/c.jpg"));
    EXPECT_EQ(Next(store, false), QStringLiteral("/a.jpg"));
    EXPECT_TRUE(store.Items()[0].Used);
    EXPECT_FALSE(store.Items()[1].Used);
    EXPECT_FALSE(store.Items()[2].Used);
}

TEST(GetNext, OneByOneTakesTheFirstUnusedEntry) {
    TWallpaperStorage store;
    store.AddEntry(QStringLiteral("/a.jpg"), true);
    store.AddEntry(QStringLiteral("/b.jpg"), true);
    store.AddEntry(QStringLiteral("/c.jpg"), false);
    EXPECT_EQ(Next(store, false), QStringLiteral("/c.jpg"));
}

// An empty store must leave the caller's path unchanged in both modes.
TEST(GetNext, EmptyStoreLeavesPathAlone) {
    TWallpaperStorage store;
    for (bool random : {false, true}) {
        QString path = QStringLiteral("unchanged");
        store.GetNext(random, path);
        EXPECT_EQ(path, QStringLiteral("unchanged"));
    }
}

// With a counting clock and 40 entries, each cycle of 40 random picks must give 40 distinct paths
// and leave every entry used before the next cycle starts.
TEST(GetNext, RandomPicksNeverRepeatWithinACycle) {
    TWallpaperStorage store;
    std::uint64_t tick = 0;
    store.SetRandomSource(std::make_unique<TClockRandom>([&tick] { return ++tick; }));
    const int count = 40;
    for (int i = 0; i < count; ++i)
        store.AddEntry(QStringLiteral("/p/%1.jpg").arg(i), false);
    for (int cycle = 0; cycle < 3; ++cycle) {
        std::set<QString> seen;
        for (int i = 0; i < count; ++i) {
            const QString path = Next(store, true);
            EXPECT_FALSE(path.isEmpty());
            EXPECT_TRUE(seen.insert(path).second) << "repeated " << path.toStdString() << " in cycle " << cycle;
        }
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));
        for (const TWallpaper& item : store.Items())
            EXPECT_TRUE(item.Used);
    }
}

// Two separate stores seeded from the same constant clock must make identical picks.
TEST(GetNext, RandomIsReproducibleWithTheSameClock) {
    auto run = [] {
        TWallpaperStorage store;
        store.SetRandomSource(std::make_unique<TClockRandom>([] { return 42u; }));
        for (int i = 0; i < 10; ++i)
            store.AddEntry(QStringLiteral("/%1.jpg").arg(i), false);
        QStringList picks;
        for (int i = 0; i < 10; ++i)
            picks << Next(store, true);
        return picks;
    };
    EXPECT_EQ(run(), run());
}

// The first pick reseeds once and draws 0, giving /a.jpg. Every later draw also gives 0, which is
// now used. With 3 entries the limit is 10 × 3 = 30 misses, so the 31st draw gives up and the
// first unused entry in list order, /b.jpg, is taken.
TEST(GetNext, RandomFallsBackToListOrderAfterTenTimesCountMisses) {
    TWallpaperStorage store;
    ScriptedRandom::Counters counters;
    store.SetRandomSource(std::make_unique<ScriptedRandom>(std::deque<std::size_t>{0}, counters));
    Fill(store, {"/a.jpg", "/b.jpg", "/c.jpg"});

    EXPECT_EQ(Next(store, true), QStringLiteral("/a.jpg"));
    EXPECT_EQ(counters.reseeds, 1);
    EXPECT_EQ(counters.draws, 1);

    // Every later draw hits the used first entry: 30 misses, then the 31st draw gives up.
    EXPECT_EQ(Next(store, true), QStringLiteral("/b.jpg"));
    // Each random GetNext here reseeds exactly once.
    EXPECT_EQ(counters.reseeds, 2);
    EXPECT_EQ(counters.draws, 1 + 31);
}

// The first call draws 1, giving /b.jpg. The second call draws 1 twice more, both used, then 2,
// giving /c.jpg. That is four draws in all.
TEST(GetNext, RandomSkipsUsedEntriesUntilAFreeOneIsDrawn) {
    TWallpaperStorage store;
    ScriptedRandom::Counters counters;
    store.SetRandomSource(std::make_unique<ScriptedRandom>(std::deque<std::size_t>{1, 1, 1, 2}, counters));
    Fill(store, {"/a.jpg", "/b.jpg", "/c.jpg"});
    EXPECT_EQ(Next(store, true), QStringLiteral("/b.jpg"));
    EXPECT_EQ(Next(store, true), QStringLiteral("/c.jpg"));
    EXPECT_EQ(counters.draws, 4);
}

// Entries with empty paths, one unused and one used, must still let each call return with an empty
// path in both modes instead of searching forever.
TEST(GetNext, EmptyPathsCannotLoopForEver) {
    for (bool random : {false, true}) {
        TWallpaperStorage store;
        store.AddEntry(QString(), false);
        store.AddEntry(QString(), true);
        for (int i = 0; i < 5; ++i) {
            QString path = QStringLiteral("x");
            store.GetNext(random, path);
            EXPECT_TRUE(path.isEmpty());
        }
    }
}

// With every entry used, the store clears all marks, picks the first entry, and leaves the rest
// unused.
TEST(GetNext, AllUsedStartsANewCycle) {
    TWallpaperStorage store;
    store.AddEntry(QStringLiteral("/a.jpg"), true);
    store.AddEntry(QStringLiteral("/b.jpg"), true);
    EXPECT_EQ(Next(store, false), QStringLiteral("/a.jpg"));
    EXPECT_FALSE(store.Items()[1].Used);
}

// AddFound adds an entry as unused; ResetUsed clears every mark; Clear empties the store.
TEST(Storage, ResetUsedAndClear) {
    TWallpaperStorage store;
    store.AddEntry(QStringLiteral("/a.jpg"), true);
    store.AddFound(QStringLiteral("/b.jpg"));
    EXPECT_FALSE(store.Items()[1].Used);
    store.ResetUsed();
    EXPECT_FALSE(store.Items()[0].Used);
    store.Clear();
    EXPECT_EQ(store.Count(), 0u);
}

// A file list that records what the store asked of it.
class RecordingList final : public TFileListView {
public:
    // Each call of the view interface is logged as text, so the test compares the whole call order
    // at once.
    void BeginUpdate() override { calls.push_back("begin"); }
    void EndUpdate() override { calls.push_back("end"); }
    void Clear() override { calls.push_back("clear"); }
    void* AddNode(const QString& path) override {
        calls.push_back("add " + path.toStdString());
        // Only .jpg paths get a node, so a store entry can be left without one.
        return path.endsWith(QStringLiteral(".jpg")) ? static_cast<void*>(this) : nullptr;
    }
    std::vector<std::string> calls;
};

TEST(Storage, FillFileListMakesNodesAndFiresEvents) {
    TWallpaperStorage store;
    Fill(store, {"/a.jpg", "/gone.bmp"});
    RecordingList list;
    std::vector<std::string> events;
    store.OnItemAdded = [&](TWallpaperStorage*, const QString& path) {
        events.push_back("item " + path.toStdString());
    };
    store.OnLoaded = [&](TWallpaperStorage*, std::uint8_t source) {
        events.push_back("loaded " + std::to_string(source));
    };
    store.FillFileList(list);
    // The view is cleared inside a begin/end bracket, and nodes are added after it closes. One
    // OnItemAdded fires per entry, then OnLoaded fires with source 1.
    EXPECT_EQ(list.calls, (std::vector<std::string>{"begin", "clear", "end", "add /a.jpg", "add /gone.bmp"}));
    EXPECT_EQ(events, (std::vector<std::string>{"item /a.jpg", "item /gone.bmp", "loaded 1"}));
    // Each entry keeps the pointer AddNode returned: the view for the .jpg, null for the other.
    EXPECT_EQ(store.Items()[0].Node, &list);
    EXPECT_EQ(store.Items()[1].Node, nullptr);
}

} // namespace
