/*
 * Checks the filter manager against fake filter modules copied into a private folder under the
 * names each test needs. Each test loads that folder, then checks which modules became filters and
 * in what order, how a filter name is looked up, that a picture of another format comes back as
 * RGB32, and that a queue whose filter step goes through the manager measures the background
 * colour on the filtered picture.
 */
#include "ModuleFolder.h"
#include "app/host/FilterManager.h"
#include "imaging/Color.h"
#include "imaging/CommandQueue.h"
#include "imaging/Style.h"

#include <gtest/gtest.h>

namespace muralo::host {
namespace {

// The loaded filters' names, in the manager's order.
std::vector<std::string> Names(const FilterManager& manager) {
    std::vector<std::string> names;
    for (const auto& filter : manager.Filters())
        names.push_back(filter->Name);
    return names;
}

QImage Grey(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(128, 128, 128));
    return picture;
}

// Of the nine entries only red.muf and X.MUF become filters, so the extension matches in any
// letter case. Create runs in byte order of file names, X.MUF (upper-case X) before red.muf, and
// Free runs in the reverse order.
TEST(FilterManagerTest, LoadsOnlyFilterModulesInNameOrder) {
    test::ModuleFolder folder;
    folder.AddFake("red.muf", "red.muf");
    folder.AddFake("green.muf", "X.MUF");
    folder.AddFake("red.muf", ".hidden.muf");
    folder.AddFolder("y.muf");
    folder.AddFake("nomarker.muf", "nomarker.muf");
    folder.AddFake("nocreate.muf", "nocreate.muf");
    folder.AddFake("throws.muf", "throws.muf");
    folder.AddFile("junk.muf", "not a library");
    folder.AddFake("red.muf", "red.txt");
    FilterManager manager(nullptr, folder.Path());
    manager.LoadFilters({folder.Path()});
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"Green", "Red"}));
    // The module whose Create threw was unloaded without Free; the marker-less one never started.
    manager.FreeFilters();
    EXPECT_EQ(folder.Calls(), "create Green\ncreate Red\ncreate Throws\nfree Red\nfree Green\n");
}

// Two modules are named Green and GREEN. Every spelling of the name reaches a.muf, the first one
// loaded, whose green 0xFF00FF00 shows at the far corner (3, 2).
TEST(FilterManagerTest, NamesMatchWithoutLetterCaseAndTheFirstLoadedWins) {
    test::ModuleFolder folder;
    folder.AddFake("green.muf", "a.muf");
    folder.AddFake("green_caps.muf", "b.muf");
    FilterManager manager(nullptr, folder.Path());
    manager.LoadFilters({folder.Path()});
    ASSERT_EQ(Names(manager), (std::vector<std::string>{"Green", "GREEN"}));
    for (const char* name : {"green", "GREEN", "gReEn"}) {
        QImage picture = Grey(4, 3);
        EXPECT_TRUE(manager.ApplyFilter(name, picture)) << name;
        EXPECT_EQ(picture.pixel(3, 2), 0xFF00FF00u) << name;
    }
    QImage picture = Grey(4, 3);
    // An unknown name and an empty one find no filter, return false and leave the picture as it
    // was.
    EXPECT_FALSE(manager.ApplyFilter("grün", picture));
    EXPECT_FALSE(manager.ApplyFilter("", picture));
    EXPECT_EQ(picture, Grey(4, 3));
}

TEST(FilterManagerTest, APictureOfAnotherFormatIsFilteredAsRgb32) {
    test::ModuleFolder folder;
    folder.AddFake("red.muf", "red.muf");
    FilterManager manager(nullptr, folder.Path());
    manager.LoadFilters({folder.Path()});
    QImage picture = Grey(5, 5).convertToFormat(QImage::Format_RGB888);
    EXPECT_TRUE(manager.ApplyFilter("red", picture));
    EXPECT_EQ(picture.format(), QImage::Format_RGB32);
    EXPECT_EQ(picture.pixel(4, 4), 0xFFFF0000u);
}

// The queue's filter step goes to the filter manager, as the program wires it.
class FilteringHost : public ImagingHost {
public:
    explicit FilteringHost(FilterManager& filters) : m_filters(filters) {}
    QSize ScreenSize() override { return QSize(64, 64); }
    TRect WorkArea() override { return TRect{0, 0, 64, 64}; }
    PlacementSettings Constants() override { return {}; }
    void ShowMessage(const std::string&) override {}
    void ApplyFilter(const std::string& name, QImage& picture) override { m_filters.ApplyFilter(name, picture); }
    TColor RandomColor() override { return 0; }

private:
    FilterManager& m_filters;
};

// The 16x16 grey picture is centred on the 64x64 screen and covers 24..39 on each axis, so (0, 0)
// is background. That pixel comes out red, not the grey asked for before Execute, so the colour
// was taken from the filtered picture.
TEST(FilterManagerTest, TheDominantColourIsTakenAfterTheFilter) {
    test::ModuleFolder folder;
    folder.AddFake("red.muf", "red.muf");
    FilterManager manager(nullptr, folder.Path());
    manager.LoadFilters({folder.Path()});
    FilteringHost host(manager);
    TCommandQueue queue(host);
    QImage picture = Grey(16, 16);
    // The program asks the picture's colour before the queue runs (its own colour mode).
    ASSERT_EQ(queue.DominantColors().Get(picture), MakeColor(128, 128, 128));
    queue.Add(MURALO_COMMAND_PLACEMENT, "", wsCenter);
    queue.Add(MURALO_COMMAND_COLOR, "0", 0);
    queue.Add(MURALO_COMMAND_FILTER, "Red", 0);
    queue.Execute(picture);
    ASSERT_EQ(picture.size(), QSize(64, 64));
    EXPECT_EQ(picture.pixel(0, 0), 0xFFFF0000u); // the background: the filtered picture's colour
}

} // namespace
} // namespace muralo::host
