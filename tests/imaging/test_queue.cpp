/*
 * Checks TCommandQueue, which holds picture commands of a kind, a text and a number, and on
 * Execute sorts them so filters run first, then the background colour, then the placement,
 * applying them to a picture through an ImagingHost. Add keeps only the first colour and the first
 * placement until Clear. The colour command's text is parsed as an integer whose low byte picks
 * where the colour comes from. Undefined colours and bad kinds reach the host as messages, while
 * an unparsable number or an empty picture throws. Compare, the C view from Lend and the dominant
 * colour cache are checked on their own.
 */
#include "TestSupport.h"
#include "imaging/CommandQueue.h"
#include "imaging/ImageError.h"
#include "imaging/Style.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace muralo {
namespace {

using test::ColorAt;

// Compare gives 99 for any pair holding this kind, which the invalid-kind tests rely on.
constexpr std::uint8_t kUnknownKind = 1; // no command has this number

// A desktop of 1024 x 768 with a 30-pixel panel at the bottom; filters leave a mark in the
// picture's top-left pixel so the tests can see what ran, in which order, on what.
class FakeHost : public ImagingHost {
public:
    QSize ScreenSize() override { return QSize(1024, 768); }
    // The work area ends at 738, 30 pixels above the screen's bottom, which the centring
    // arithmetic in the tests depends on.
    TRect WorkArea() override { return TRect{0, 0, 1024, 738}; }
    PlacementSettings Constants() override { return settings; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    // Records the filter's name with the picture's size at that moment, so the tests can see each
    // filter ran on the unplaced 300 x 200 picture; the pixels are left alone.
    void ApplyFilter(const std::string& name, QImage& picture) override {
        filters.push_back(name + "@" + std::to_string(picture.width()) + "x" + std::to_string(picture.height()));
    }
    // Fixed, so the random source gives a colour the tests can predict.
    TColor RandomColor() override { return random; }

    PlacementSettings settings;
    std::vector<std::string> messages;
    std::vector<std::string> filters;
    TColor random = MakeColor(1, 2, 3);
};

class QueueTest : public ::testing::Test {
protected:
    // Reads the kinds back in queue order; after Execute this is the sorted order, because Execute
    // sorts the queue itself.
    std::vector<int> Kinds() const {
        std::vector<int> kinds;
        for (int i = 0; i < queue.Count(); ++i)
            kinds.push_back(queue.Item(i).Kind);
        return kinds;
    }
    TColor Background() const { return ColorAt(picture, 0, 767); } // below the work area: always the colour

    FakeHost host;
    // Built on the host, which the queue calls for filters, messages, screen facts and random
    // colours.
    TCommandQueue queue{host};
    QImage picture = test::Photo(300, 200, 21); // small: Auto centres it
};

// Added in reverse order; the filter saw 300 x 200, so it ran before the placement grew the
// picture to the 1024 x 768 screen.
TEST_F(QueueTest, RunsFiltersThenColourThenPlacement) {
    queue.Add(MURALO_COMMAND_PLACEMENT, "", wsAuto);
    queue.Add(MURALO_COMMAND_FILTER, "A", 0);
    queue.Add(MURALO_COMMAND_COLOR, "1", MakeColor(9, 8, 7));
    queue.Execute(picture);
    EXPECT_EQ(Kinds(), (std::vector<int>{MURALO_COMMAND_FILTER, MURALO_COMMAND_COLOR,
                                         MURALO_COMMAND_PLACEMENT})); // sorted, and still there
    EXPECT_EQ(host.filters, (std::vector<std::string>{"A@300x200"})); // on the picture as loaded
    EXPECT_EQ(picture.size(), QSize(1024, 768));
    EXPECT_EQ(Background(), MakeColor(9, 8, 7));
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(QueueTest, FiltersAddUpInOrderAndTheFirstColourWins) {
    queue.Add(MURALO_COMMAND_FILTER, "A", 0);
    queue.Add(MURALO_COMMAND_COLOR, "1", MakeColor(50, 60, 70));
    queue.Add(MURALO_COMMAND_FILTER, "B", 0);
    queue.Add(MURALO_COMMAND_COLOR, "1", MakeColor(200, 0, 0)); // dropped
    queue.Add(MURALO_COMMAND_PLACEMENT, "", wsCenter);
    queue.Add(MURALO_COMMAND_PLACEMENT, "", wsStretch); // dropped
    // Four, not six: the second colour and the second placement are refused when added.
    EXPECT_EQ(queue.Count(), 4);
    queue.Execute(picture);
    EXPECT_EQ(host.filters, (std::vector<std::string>{"A@300x200", "B@300x200"}));
    EXPECT_EQ(Background(), MakeColor(50, 60, 70));
    // Centring in the work area puts the picture's corner at ((1024 - 300) / 2, (738 - 200) / 2),
    // which is (362, 269).
    EXPECT_EQ(ColorAt(picture, 362, 269), ColorAt(test::Photo(300, 200, 21), 0, 0)); // centred: style 0 won
}

// Filters keep their added order A then B; the colour and the placement move behind them.
TEST_F(QueueTest, SortIsStable) {
    queue.Add(MURALO_COMMAND_COLOR, "1", 0);
    queue.Add(MURALO_COMMAND_FILTER, "A", 0);
    queue.Add(MURALO_COMMAND_PLACEMENT, "", wsCenter);
    queue.Add(MURALO_COMMAND_FILTER, "B", 0);
    queue.Execute(picture);
    EXPECT_EQ(Kinds(), (std::vector<int>{MURALO_COMMAND_FILTER, MURALO_COMMAND_FILTER, MURALO_COMMAND_COLOR,
                                         MURALO_COMMAND_PLACEMENT}));
    EXPECT_EQ(queue.Item(0).Data, "A");
    EXPECT_EQ(queue.Item(1).Data, "B");
}

// Source 2 ends Execute after the colour step: filters have run, no placement happens and no
// message is shown.
TEST_F(QueueTest, SourceTwoStopsBeforeThePlacement) {
    queue.Add(MURALO_COMMAND_COLOR, "2", 0);
    queue.Add(MURALO_COMMAND_PLACEMENT, "", wsAuto);
    queue.Add(MURALO_COMMAND_FILTER, "A", 0);
    queue.Execute(picture);
    EXPECT_EQ(host.filters.size(), 1u); // filters come first and still run
    EXPECT_EQ(picture.size(), QSize(300, 200));
    EXPECT_TRUE(host.messages.empty());
}

// data is the colour command's text and value its number; dominant and colour say what background
// the row expects.
struct SourceCase {
    const char* name;
    const char* data;
    std::int32_t value;
    bool dominant; // expects the picture's dominant colour
    TColor colour; // otherwise this colour (kColorUndefined: the message and black)
};

class ColourSourceTest : public QueueTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(ColourSourceTest, PicksTheBackground) {
    const SourceCase& c = GetParam();
    // Taken before Execute, since the placement replaces the picture the colour is computed from.
    const TColor dominant = GetDominantColor(picture);
    queue.Add(MURALO_COMMAND_COLOR, c.data, c.value);
    queue.Add(MURALO_COMMAND_PLACEMENT, "", wsAuto);
    queue.Execute(picture);
    if (c.dominant) {
        EXPECT_EQ(Background(), dominant);
    } else if (c.colour == kColorUndefined) {
        EXPECT_EQ(host.messages, (std::vector<std::string>{"Error, color value isn't defined"}));
        EXPECT_EQ(Background(), 0);
    } else {
        EXPECT_EQ(Background(), c.colour);
    }
    // Whenever a colour was found, no message may have been shown.
    if (c.colour != kColorUndefined) {
        EXPECT_TRUE(host.messages.empty());
    }
}

// Only the text's low byte picks the source: 256 acts as 0, the dominant colour; 257 as 1, the
// value; 3 takes the host's random colour; -1 has low byte 255, which matches no source. A leading
// blank is accepted. Source 1 with value -1 counts as undefined, and 0xFF000013 as a value gives
// DefaultSystemColor(19), 0x13 being 19.
INSTANTIATE_TEST_SUITE_P(
    Table, ColourSourceTest,
    ::testing::Values(SourceCase{"Dominant", "0", 0, true, 0},
                      SourceCase{"DominantFromLowByte", "256", MakeColor(1, 1, 1), true, 0},
                      SourceCase{"DominantAfterBlank", " 0", 0, true, 0},
                      SourceCase{"Value", "1", MakeColor(4, 5, 6), false, MakeColor(4, 5, 6)},
                      SourceCase{"ValueFromLowByte", "257", MakeColor(4, 5, 6), false, MakeColor(4, 5, 6)},
                      SourceCase{"Random", "3", 0, false, MakeColor(1, 2, 3)},      // the host's random colour
                      SourceCase{"ValueMinusOne", "1", -1, false, kColorUndefined}, // -1 as Value counts as undefined
                      SourceCase{"UnknownSource", "9", MakeColor(4, 5, 6), false, kColorUndefined},
                      SourceCase{"MinusOne", "-1", 0, false, kColorUndefined}, // low byte 255: no source
                      SourceCase{"SystemColourValue", "1", TColor(0xFF000013), false, DefaultSystemColor(19)}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Without a colour command the placement still draws, on black, after the undefined-colour
// message.
TEST_F(QueueTest, LonePlacementReportsTheUndefinedColourAndStillDraws) {
    queue.Add(MURALO_COMMAND_PLACEMENT, "123", wsStretch);
    queue.Execute(picture);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Error, color value isn't defined"}));
    EXPECT_EQ(picture.size(), QSize(1024, 768));
    EXPECT_EQ(Background(), 0);
}

// 0x7F02 has low byte 0x02; the queue's result must equal a direct RenderPlacement with wsStretch,
// so the high byte changes nothing.
TEST_F(QueueTest, StyleIsTheLowByteOfValue) {
    QImage expected = picture;
    RenderPlacement(expected, wsStretch, MakeColor(7, 7, 7), host);
    queue.Add(MURALO_COMMAND_COLOR, "1", MakeColor(7, 7, 7));
    queue.Add(MURALO_COMMAND_PLACEMENT, "", 0x7F02);
    queue.Execute(picture);
    EXPECT_EQ(picture, expected);
}

// Every comparison involving kind 1 gives 99 and one 'Error compare' message; how many comparisons
// the sort makes is left open, so only the text of each message is checked.
TEST_F(QueueTest, InvalidKindMakesTheSortComplain) {
    queue.Add(kUnknownKind, "", 0);
    queue.Add(MURALO_COMMAND_COLOR, "1", MakeColor(5, 5, 5));
    queue.Add(MURALO_COMMAND_PLACEMENT, "", wsCenter);
    queue.Execute(picture);
    EXPECT_FALSE(host.messages.empty());
    for (const std::string& m : host.messages)
        EXPECT_EQ(m, "Error compare");
    EXPECT_EQ(picture.size(), QSize(1024, 768)); // the valid commands still run
}

TEST_F(QueueTest, OneMessagePerInvalidComparison) {
    queue.Add(MURALO_COMMAND_COLOR, "1", 0);
    queue.Add(kUnknownKind, "", 0);
    queue.Execute(picture); // two passes over one pair
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Error compare", "Error compare"}));
    EXPECT_EQ(picture.size(), QSize(300, 200)); // no placement, and kind 1 does nothing
}

// The parse error leaves Execute before the placement, so the picture stays 300 x 200. The
// rejected texts are empty, trailing letters, a trailing blank, a number too large for 32 bits, a
// doubled sign and a bare hex prefix, whereas a leading blank, as in DominantAfterBlank, is
// accepted.
TEST_F(QueueTest, NonNumericColourSourceThrowsAndStopsTheRun) {
    queue.Add(MURALO_COMMAND_COLOR, "abc", 0);
    queue.Add(MURALO_COMMAND_PLACEMENT, "", wsCenter);
    try {
        queue.Execute(picture);
        ADD_FAILURE() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(picture.size(), QSize(300, 200));
    for (const char* bad : {"", "1x", "12 ", "99999999999", "--1", "0x"}) {
        // A fresh queue for each text, since a queue keeps only its first colour command.
        TCommandQueue q(host);
        q.Add(MURALO_COMMAND_COLOR, bad, 0);
        QImage p = picture;
        EXPECT_THROW(q.Execute(p), ConvertError) << bad;
    }
}

// An empty QImage has no colours to count, so source 0 throws ImageError instead of showing a
// message.
TEST_F(QueueTest, DominantColourOfAnEmptyPictureIsAnError) {
    QImage empty;
    queue.Add(MURALO_COMMAND_COLOR, "0", 0);
    queue.Add(MURALO_COMMAND_PLACEMENT, "", wsAuto);
    EXPECT_THROW(queue.Execute(empty), ImageError);
}

// The two calls before Execute and the one Execute makes for source 0 share one computation, as
// the single GetDominantColor trace entry shows.
TEST_F(QueueTest, DominantColourIsComputedOncePerPreparation) {
    test::TraceCapture trace;
    const TColor chosen = queue.DominantColors().Get(picture); // the host's own colour choice
    EXPECT_EQ(queue.DominantColors().Get(picture), chosen);    // asked again for the second command
    queue.Add(MURALO_COMMAND_COLOR, "0", 0);                   // a module asks for it as well
    queue.Add(MURALO_COMMAND_PLACEMENT, "", wsCenter);
    queue.Execute(picture);
    EXPECT_EQ(Background(), chosen);
    EXPECT_EQ(trace.Count("GetDominantColor->"), 1);
}

// Clear also lifts the one-placement rule, so a new placement is counted again.
TEST_F(QueueTest, ClearEmptiesTheQueue) {
    queue.Add(MURALO_COMMAND_PLACEMENT, "", wsCenter);
    queue.Add(MURALO_COMMAND_FILTER, "A", 0);
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0);
    queue.Add(MURALO_COMMAND_PLACEMENT, "", wsTile); // a placement is welcome again
    EXPECT_EQ(queue.Count(), 1);
}

// Lend gives a C struct whose Add takes self explicitly; a null text is stored as an empty string,
// and the value passes through whole, 0x102 included.
TEST_F(QueueTest, TheCViewAddsLikeAdd) {
    MuraloCommandQueue view = queue.Lend();
    view.Add(view.self, MURALO_COMMAND_PLACEMENT, "text", 0x102);
    view.Add(view.self, MURALO_COMMAND_FILTER, nullptr, 0);
    view.Add(view.self, MURALO_COMMAND_PLACEMENT, "second", wsTile); // dropped like any second placement
    view.Add(view.self, MURALO_COMMAND_FILTER, "B", 7);
    ASSERT_EQ(queue.Count(), 3);
    EXPECT_EQ(queue.Item(0).Kind, MURALO_COMMAND_PLACEMENT);
    EXPECT_EQ(queue.Item(0).Data, "text");
    EXPECT_EQ(queue.Item(0).Value, 0x102);
    EXPECT_EQ(queue.Item(1).Data, "");
    EXPECT_EQ(queue.Item(2).Data, "B");
    EXPECT_EQ(queue.Item(2).Value, 7);
}

// later stands after earlier in the queue; result is what Compare gives for that pair.
struct CompareCase {
    int later, earlier, result;
};
class CompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareTest, PairTable) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(TCommandQueue::Compare(TImageProcessCommand{std::uint8_t(c.later), "", 0},
                                     TImageProcessCommand{std::uint8_t(c.earlier), "", 0}),
              c.result)
        << c.later << " after " << c.earlier;
}

// The same kind on both sides gives 0. A later kind 0 always gives 1, moving ahead of anything,
// and a later kind 3 always -1, staying put. A later kind 2 moves ahead of 3, stays after 0 and
// gives 99 beside anything else; every other later kind gives 99 unless both kinds match.
INSTANTIATE_TEST_SUITE_P(Table, CompareTest,
                         ::testing::Values(CompareCase{0, 0, 0}, CompareCase{2, 2, 0}, CompareCase{7, 7, 0},
                                           CompareCase{0, 2, 1}, CompareCase{0, 3, 1}, CompareCase{0, 1, 1},
                                           CompareCase{0, 9, 1}, CompareCase{2, 0, -1}, CompareCase{2, 3, 1},
                                           CompareCase{2, 1, 99}, CompareCase{2, 4, 99}, CompareCase{3, 0, -1},
                                           CompareCase{3, 2, -1}, CompareCase{3, 1, -1}, CompareCase{1, 2, 99},
                                           CompareCase{1, 0, 99}, CompareCase{4, 3, 99}),
                         [](const auto& testInfo) {
                             // Names such as Kind2After3 give the later kind first.
                             return "Kind" + std::to_string(testInfo.param.later) + "After" +
                                    std::to_string(testInfo.param.earlier);
                         });

} // namespace
} // namespace muralo
