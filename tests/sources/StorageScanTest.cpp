/*
 * Checks how TWallpaperStorage runs a TScanThread in the background and reports the end through
 * OnScanDone. An end reaches the store either through WaitForScan, which joins the worker, or
 * through the event the worker posts to the event loop; whichever comes first, OnScanDone fires
 * once per scan and a later or stale end is dropped. Found paths are appended after what the store
 * holds, in the walk's order. StartScan is ignored while a scan is busy, and a store may be
 * destroyed mid-scan.
 */
#include "SourcesTestSupport.h"
#include "app/sources/WallpaperStorage.h"

#include <QEventLoop>
#include <algorithm>
#include <gtest/gtest.h>

using namespace muralo;
using namespace muralo::test;

namespace {

class StorageScanTest : public TempDirTest {
protected:
    void Touch(const std::string& relative) { WriteBytes(root / relative, ""); }
    QString QP(const std::string& relative) const { return Q(root / relative); }
    std::string P(const std::string& relative) const { return (root / relative).string(); }

    static std::vector<std::string> Paths(const TWallpaperStorage& store) {
        std::vector<std::string> result;
        for (const TWallpaper& item : store.Items())
            result.push_back(item.Path.toStdString());
        return result;
    }

    // What a scan of these folders finds, walked on this thread.
    std::vector<std::string> Direct(const QStringList& folders, bool subfolders) {
        // Reference result: the same walk run with Execute on this thread, to compare the store's
        // order with.
        TScanThread worker;
        worker.IncludeSubfolders = subfolders;
        worker.SetFolders(folders);
        worker.Execute();
        std::vector<std::string> result;
        for (const QByteArray& p : worker.Found())
            result.push_back(p.toStdString());
        return result;
    }

    // Five folders of 30 names, half .jpg and half .BMP, plus top.jpg and a .txt file: 5 × 30 + 1
    // = 151 pictures.
    void MakeTree() {
        for (int f = 0; f < 5; ++f)
            for (int i = 0; i < 30; ++i)
                Touch("Pics/f" + std::to_string(f) + "/img" + std::to_string(i) + (i % 2 ? ".jpg" : ".BMP"));
        Touch("Pics/top.jpg");
        Touch("Pics/skip.txt");
    }
};

struct DoneLog {
    int calls = 0;
    bool completed = false;
    std::size_t countAtDone = 0;
    bool idleAtDone = true;
};

// Count and Idle are read through the sender at the moment OnScanDone runs.
void Watch(TWallpaperStorage& store, DoneLog& log) {
    store.OnScanDone = [&log](TWallpaperStorage* sender, bool completed) {
        ++log.calls;
        log.completed = completed;
        log.countAtDone = sender->Count();
        log.idleAtDone = sender->Idle();
    };
}

TEST_F(StorageScanTest, JoinWhileTheWorkerPostsDoesNotDeadlock) {
    MakeTree();
    TWallpaperStorage store;
    store.IncludeSubfolders = true;
    DoneLog log;
    Watch(store, log);
    store.StartScan({QP("Pics")});
    EXPECT_FALSE(store.Idle());
    // No event processing here: the end must arrive through the join alone.
    store.WaitForScan();
    EXPECT_EQ(log.calls, 1);
    EXPECT_TRUE(log.completed);
    // The store is not yet idle while OnScanDone runs and becomes idle once it returns.
    EXPECT_FALSE(log.idleAtDone);
    EXPECT_EQ(log.countAtDone, 151u);
    EXPECT_TRUE(store.Idle());

    // The end the worker posted arrives later and must not be delivered twice.
    QCoreApplication::processEvents();
    // Draining the queue delivers the worker's posted end, which must now be dropped: call and
    // item counts stay as they were.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(store.Count(), 151u);
}

TEST_F(StorageScanTest, EndArrivesThroughTheEventLoopInTheOrderFound) {
    MakeTree();
    TWallpaperStorage store;
    store.IncludeSubfolders = true;
    DoneLog log;
    QEventLoop loop;
    store.OnScanDone = [&](TWallpaperStorage*, bool completed) {
        ++log.calls;
        log.completed = completed;
        loop.quit();
    };
    store.StartScan({QP("Pics")});
    // exec returns only when OnScanDone quits it, so this end arrives through the posted event,
    // not a join.
    loop.exec();
    EXPECT_EQ(log.calls, 1);
    EXPECT_TRUE(log.completed);
    EXPECT_TRUE(store.Idle());
    EXPECT_EQ(Paths(store), Direct({QP("Pics")}, true));
    // Scanned entries start out unused.
    for (const TWallpaper& item : store.Items())
        EXPECT_FALSE(item.Used);
}

TEST_F(StorageScanTest, ScanAppendsToWhatTheStoreHolds) {
    Touch("Pics/a.jpg");
    TWallpaperStorage store;
    store.AddEntry(QStringLiteral("/first.jpg"), true);
    store.StartScan({QP("Pics")});
    store.WaitForScan();
    // The entry added before the scan stays first; scanned paths follow it.
    EXPECT_EQ(Paths(store), (std::vector<std::string>{"/first.jpg", P("Pics/a.jpg")}));
}

TEST_F(StorageScanTest, StartWhileScanningIsIgnored) {
    Touch("A/a.jpg");
    Touch("B/b.jpg");
    TWallpaperStorage store;
    DoneLog log;
    Watch(store, log);
    store.StartScan({QP("A")});
    // The store is busy from StartScan until its end is delivered, so this call is dropped: only
    // A's file arrives and OnScanDone fires once.
    store.StartScan({QP("B")});
    store.WaitForScan();
    EXPECT_EQ(Paths(store), (std::vector<std::string>{P("A/a.jpg")}));
    EXPECT_EQ(log.calls, 1);

    store.StartScan({QP("B")});
    store.WaitForScan();
    EXPECT_EQ(Paths(store), (std::vector<std::string>{P("A/a.jpg"), P("B/b.jpg")}));
    EXPECT_EQ(log.calls, 2);
}

TEST_F(StorageScanTest, StaleEndOfAnOldScanDoesNotEndTheNewOne) {
    Touch("A/a.jpg");
    TWallpaperStorage store;
    DoneLog log;
    Watch(store, log);
    store.StartScan({QP("A")});
    store.WaitForScan(); // the first scan's posted end is still queued
    store.StartScan({QP("A")});
    // This delivers the first scan's leftover end while the second runs; it must not close the
    // second, which still ends once through WaitForScan, giving two calls and two items.
    QCoreApplication::sendPostedEvents();
    store.WaitForScan();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(log.calls, 2);
    EXPECT_EQ(store.Count(), 2u);
}

TEST_F(StorageScanTest, ParentThenChildScansOnce_ChildThenParentTwice) {
    Touch("Pics/a.jpg");
    Touch("Pics/Summer/s.jpg");
    TWallpaperStorage store;
    store.IncludeSubfolders = true;
    store.StartScan({QP("Pics"), QP("Pics/Summer")});
    store.WaitForScan();
    EXPECT_EQ(store.Count(), 2u);

    store.Clear();
    store.StartScan({QP("Pics/Summer"), QP("Pics")});
    store.WaitForScan();
    const auto paths = Paths(store);
    EXPECT_EQ(paths.size(), 3u);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), P("Pics/Summer/s.jpg")), 2);
}

TEST_F(StorageScanTest, StoppedScanAddsNothing) {
    MakeTree();
    TWallpaperStorage store;
    store.IncludeSubfolders = true;
    DoneLog log;
    Watch(store, log);
    store.StartScan({QP("Pics")});
    store.StopScan();
    store.WaitForScan();
    ASSERT_EQ(log.calls, 1);
    // The stop may come after the walk ended; either way the store agrees with the worker's report.
    EXPECT_EQ(log.completed, store.ScanThread()->Completed());
    // A stopped scan adds none of its files; a completed one adds all 151.
    EXPECT_EQ(store.Count(), log.completed ? 151u : 0u);
    EXPECT_TRUE(store.Idle());
}

TEST_F(StorageScanTest, StartScanWaitsOnlyForItsOwnStore) {
    Touch("A/a.jpg");
    Touch("B/b1.jpg");
    Touch("B/b2.jpg");
    TWallpaperStorage main, cmdLine;
    main.StartScan({QP("A")});
    // Two stores scan at once; each WaitForScan waits for its own worker and each store gets only
    // its own folder's files.
    cmdLine.StartScan({QP("B")});
    cmdLine.WaitForScan();
    main.WaitForScan();
    EXPECT_EQ(main.Count(), 1u);
    EXPECT_EQ(cmdLine.Count(), 2u);
}

TEST_F(StorageScanTest, ReleasingAStoreWithARunningScanIsSafe) {
    MakeTree();
    {
        TWallpaperStorage store;
        store.IncludeSubfolders = true;
        // Leaving the block destroys the store while its worker may still walk; this handler fails
        // the test if any end reaches it afterwards, and the queue is drained below so a stale end
        // would surface.
        store.OnScanDone = [](TWallpaperStorage*, bool) { ADD_FAILURE() << "no end after release"; };
        store.StartScan({QP("Pics")});
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST_F(StorageScanTest, HandlerThatWaitsAgainIsNotCalledTwice) {
    Touch("A/a.jpg");
    TWallpaperStorage store;
    int calls = 0;
    store.OnScanDone = [&](TWallpaperStorage* sender, bool) {
        ++calls;
        // Waiting again from inside OnScanDone must not deliver the end a second time, and the
        // StartScan after it is dropped because the store still counts as busy.
        sender->WaitForScan();
        sender->StartScan({QP("A")}); // still busy while the handler runs: ignored
    };
    store.StartScan({QP("A")});
    store.WaitForScan();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(store.Count(), 1u);
    EXPECT_TRUE(store.Idle());
}

TEST_F(StorageScanTest, ScanThenSaveThenLoadRoundTrips) {
    MakeTree();
    TWallpaperStorage store;
    store.IncludeSubfolders = true;
    store.StartScan({QP("Pics")});
    store.WaitForScan();
    QString picked;
    store.GetNext(false, picked);
    store.SaveToFile(QP("picturelist.lst"), false, false);

    TWallpaperStorage again;
    again.LoadFromFile(QP("picturelist.lst"), false);
    EXPECT_EQ(Paths(again), Paths(store));
    QString next;
    again.GetNext(false, next);
    // After one GetNext on the scanned store, the loaded copy hands out the second path next, so
    // what was picked survives saving and loading along with the order.
    EXPECT_EQ(next, QString::fromStdString(Paths(store).at(1)));
}

} // namespace
