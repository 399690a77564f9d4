/*
 * Checks the placer's rule evaluation without the plug-in host: ConditionHolds on single
 * conditions, HasUsableValue and UnusableConditions on size values, RuleHolds on linked
 * conditions, and PlacePicture turning the rules that hold and a page's choices into queued
 * commands. Each Scene comes from Picture with a fixed 1024 x 768 screen, so screen-relative
 * values resolve to those numbers. PlacePicture writes through a LentQueueTarget over a C queue
 * view. RecordingQueue captures what arrives there, while the last test uses the real
 * TCommandQueue to show which commands it keeps.
 */
#include "plugins/placer/Evaluation.h"

#include "imaging/CommandQueue.h"
#include "tests/support/NoScreen.h"

#include <gtest/gtest.h>

namespace muralo::placer {
namespace {

// A queue that keeps every command it is given, through the C view a host lends.
struct RecordingQueue {
    // One call of the view's callback, with the byte kind held as an int so expected lists can
    // write plain numbers.
    struct Command {
        int Kind;
        std::string Data;
        std::int32_t Value;
        // Defaulted equality lets EXPECT_EQ compare whole command vectors field by field.
        bool operator==(const Command&) const = default;
    };
    std::vector<Command> Commands;
    // The view carries this object's address as its context, so the RecordingQueue must outlive
    // every use of the view; the capture-less lambda converts to the plain function pointer the C
    // struct holds.
    MuraloCommandQueue View() {
        return MuraloCommandQueue{
            this, [](void* self, std::uint8_t kind, const char* data, std::int32_t value) {
                // A null data pointer is recorded as an empty string, which is why the expected
                // lists write empty data as "".
                static_cast<RecordingQueue*>(self)->Commands.push_back({kind, data ? data : "", value});
            }};
    }
};

// Action target that only records PlaySound paths; Add does nothing because queued commands are
// checked through RecordingQueue instead.
struct RecordingSounds : ActionTarget {
    std::vector<std::string> Played;
    void Add(std::uint8_t, const std::string&, std::int32_t) override {}
    void PlaySound(const std::string& path) override { Played.push_back(path); }
};

// The last two fields give a 1024 x 768 screen, which "Screen width", "Screen height" and both
// visible-area values resolve to in the cases below; the default path ends in .jpg, which the path
// and type cases rely on.
Scene Picture(int w, int h, std::string path = "/home/ann/Pictures/Sea.jpg") {
    return Scene{w, h, std::move(path), 1024, 768};
}

// The link defaults to empty, and the fourth field is always 0 in these tests.
TCondition If(std::string kind, std::string sign, std::string value, std::string link = "") {
    return TCondition{std::move(kind), std::move(sign), std::move(value), 0, std::move(link)};
}

TEST(ConditionTest, EveryKindSignAndValue) {
    struct Case {
        TCondition condition;
        Scene scene;
        bool holds;
    } cases[] = {
        {If("Image width", ">", "Screen width"), Picture(1025, 10), true},
        {If("Image width", ">", "Screen width"), Picture(1024, 10), false},
        {If("Image width", "=", "Screen width"), Picture(1024, 10), true},
        {If("Image width", "<", "Screen height"), Picture(767, 10), true},
        {If("Image width", "=", "Screen visible area width"), Picture(1024, 10), true},
        {If("Image width", "=", "Screen visible area height"), Picture(768, 10), true},
        {If("Image width", "<", "800"), Picture(799, 10), true},
        {If("Image width", "<", "800"), Picture(800, 10), false},
        {If("Image width", "Contains", "800"), Picture(800, 10), false},
        {If("Image width", "=>", "800"), Picture(800, 10), false},
        {If("Image height", ">", "Screen height"), Picture(10, 769), true},
        {If("Image height", ">", "Screen height"), Picture(2000, 768), false},
        {If("Image height", "=", "-5"), Picture(10, -5), true},
        {If("Image Aspect Ratio", "=", "Portrait"), Picture(500, 500), true},
        {If("Image Aspect Ratio", "=", "Portrait"), Picture(501, 500), false},
        {If("Image Aspect Ratio", "<", "Landscape"), Picture(501, 500), true},
        {If("Image Aspect Ratio", "=", "Landscape"), Picture(500, 0), false},
        {If("Image Aspect Ratio", "=", "Portrait"), Picture(500, 0), true},
        {If("Image Aspect Ratio", "=", "Like screen"), Picture(1600, 1200), true},
        {If("Image Aspect Ratio", "=", "Like screen"), Picture(1280, 1024), false},
        {If("Image Aspect Ratio", "=", "Like screen"), Picture(1920, 1080), false},
        {If("Image Aspect Ratio", "=", "Like screen"), Picture(128, 100), false}, // 1.28, bounds are strict
        {If("Image Aspect Ratio", "=", "Like screen"), Picture(144, 100), false},
        {If("Image Aspect Ratio", "=", "Like screen"), Picture(142, 100), true},
        {If("Image Aspect Ratio", "=", "Like screen"), Picture(129, 100), true},
        {If("Image Aspect Ratio", "=", "Like screen"), Picture(100, 0), false},
        {If("Image Aspect Ratio", "=", "portrait"), Picture(5, 500), false},
        {If("Image Path", "Contains", "PICTURES/sea"), Picture(1, 1), true},
        {If("Image Path", "Contains", ""), Picture(1, 1), false},
        {If("Image Path", "=", "/HOME/ann/pictures/sea.JPG"), Picture(1, 1), true},
        {If("Image Path", "=", "/home/ann/Pictures/"), Picture(1, 1), false},
        {If("Image Path", "<", "/z"), Picture(1, 1), false},
        {If("Image Path", ">", "/a"), Picture(1, 1), false},
        {If("Image Path", "Contains", "\xC3\x89T\xC3\x89"), Picture(1, 1, "/p/\xC3\xA9t\xC3\xA9.bmp"), true},
        {If("Image type", "=", "Jpeg image"), Picture(1, 1, "/p/picture.JPG"), true},
        {If("Image type", "<", "Jpeg image"), Picture(1, 1, "/p/picture.jpg"), true},
        {If("Image type", "=", "Jpeg image"), Picture(1, 1, "/p/picture.jpeg"), true},
        {If("Image type", "=", "Jpeg image"), Picture(1, 1, "/p/picture.JFIF"), true},
        {If("Image type", "=", "Jpeg image"), Picture(1, 1, "/p/picture.jpgx"), false},
        {If("Image type", "=", "Png image"), Picture(1, 1, "/p/shot.PNG"), true},
        {If("Image type", "=", "Png image"), Picture(1, 1, "/p/shot.jpg"), false},
        {If("Image type", "=", "Gif image"), Picture(1, 1, "/p/a.gif"), true},
        {If("Image type", "=", "WebP image"), Picture(1, 1, "/p/a.WebP"), true},
        {If("Image type", "=", "Webp image"), Picture(1, 1, "/p/a.webp"), false},
        {If("Image type", "=", "Tiff image"), Picture(1, 1, "/p/a.tif"), true},
        {If("Image type", "=", "Tiff image"), Picture(1, 1, "/p/a.tiff"), true},
        {If("Image type", "=", "Heic image"), Picture(1, 1, "/p/a.HEIF"), true},
        {If("Image type", "=", "Heic image"), Picture(1, 1, "/p/a.avif"), false},
        {If("Image type", "=", "Avif image"), Picture(1, 1, "/p/a.avif"), true},
        {If("Image type", "=", "Bmp image"), Picture(1, 1, "/p/a.dib"), true},
        {If("Image type", "=", "Png image"), Picture(1, 1, "/p.png/picture"), false},
        {If("Image type", "=", "Jpeg image"), Picture(1, 1, "/p.jpg/picture"), false},
        {If("Image type", "=", "Bmp image"), Picture(1, 1, "/p/a.b.Bmp"), true},
        {If("Image type", "=", "Bmp image"), Picture(1, 1, "/p/a.jpg"), false},
        {If("Image type", "=", "jpeg image"), Picture(1, 1, "/p/a.jpg"), false},
        {If("Screen Resolution", "=", "1024x768"), Picture(1, 1), true},
        {If("Screen Resolution", ">", "1024x768"), Picture(1, 1), true},
        {If("Screen Resolution", "=", "800x600"), Picture(1, 1), false},
        {If("Screen Resolution", "=", "1024X768"), Picture(1, 1), false},
        {If("image width", ">", "1"), Picture(10, 10), false},
        {If("Colour", "=", "1"), Picture(10, 10), false},
    };
    // Image type reads only the last extension of the file name, so "/p.jpg/picture" fails and
    // "a.b.Bmp" passes; Heic covers heif but not avif. Paths accept only "=" and Contains, and an
    // empty Contains never holds.
    for (const Case& c : cases) {
        // The trace names the condition and picture so a failing row can be found in the table.
        SCOPED_TRACE(c.condition.CondType + " " + c.condition.Sign + " " + c.condition.CondValue + " on " +
                     std::to_string(c.scene.ImageWidth) + "x" + std::to_string(c.scene.ImageHeight) + " " +
                     c.scene.ImagePath);
        // Sizes accept only "=", "<" and ">": "Contains" and "=>" on a width are false even when
        // the numbers would agree.
        EXPECT_EQ(ConditionHolds(c.condition, c.scene), c.holds);
    }
}

// Declared ahead so the next test can use it; the default colour of 0 is given only here, so the
// definition below repeats no default.
TRule Rule(const char* action, std::string value, std::vector<TCondition> conditions, std::int32_t color = 0);

// Size kinds accept a whole integer or one of the screen words; anything else, including an empty
// value or a number with a suffix such as "12px", makes the condition false for every sign and
// unusable.
TEST(ConditionTest, SizeValueThatIsNoNumberNeverHolds) {
    for (const char* kind : {"Image width", "Image height"})
        for (const char* sign : {"=", "<", ">"})
            for (const char* value : {"wide", "", "12px"}) {
                const TCondition c = If(kind, sign, value);
                EXPECT_FALSE(ConditionHolds(c, Picture(1, 1))) << kind << sign << value;
                EXPECT_FALSE(HasUsableValue(c)) << kind << sign << value;
            }
    for (const char* value : {"12", "-3", "Screen width", "Screen visible area height"})
        EXPECT_TRUE(HasUsableValue(If("Image height", "<", value))) << value;
    // Only size kinds need a number, so a path value of any text counts as usable.
    EXPECT_TRUE(HasUsableValue(If("Image Path", "=", "wide")));
    // UnusableConditions numbers rules from 1 and lists only conditions whose values are unusable,
    // here the second condition of rule 2.
    EXPECT_EQ(UnusableConditions({Rule("Set wallpaper style", "Tile", {If("Image width", ">", "1")}),
                                  Rule("Set wallpaper style", "Tile",
                                       {If("Image Path", "=", "x"), If("Image height", "<", "big", "AND")})}),
              std::vector<std::string>{"rule 2: 'Image height < big', 'big' is not a number"});
}

// RuleHolds folds the conditions left to right, each link combining the running result with the
// next condition, with no precedence of AND over OR; the first condition's link is ignored and a
// rule with no conditions is false.
TEST(RuleTest, LinksJoinLeftToRightWithoutPrecedence) {
    const TCondition yes = If("Image width", "=", "10");
    const TCondition no = If("Image width", "=", "11");
    auto rule = [](std::vector<TCondition> conditions) {
        TRule r;
        r.Conditions = std::move(conditions);
        return r;
    };
    // Returns a changed copy, leaving the shared yes and no conditions untouched.
    auto link = [](TCondition c, const char* l) {
        c.CondLink = l;
        return c;
    };
    struct Case {
        const char* what;
        TRule rule;
        bool holds;
    } cases[] = {
        {"no conditions", rule({}), false},
        {"one true", rule({yes}), true},
        {"first link ignored", rule({link(no, "OR")}), false},
        {"A OR B AND C, A true, B and C false", rule({yes, link(no, "OR"), link(no, "AND")}), false},
        {"A AND B OR C, C true", rule({no, link(no, "AND"), link(yes, "OR")}), true},
        {"unknown link leaves the result", rule({yes, link(no, "XOR")}), true},
        {"lower-case link leaves the result", rule({no, link(yes, "or")}), false},
        {"empty link leaves the result", rule({no, link(yes, "")}), false},
    };
    // Worked: yes OR no gives true, then AND no gives false, where AND-first precedence would give
    // true. A link that is not exactly "AND" or "OR" keeps the running result.
    for (const Case& c : cases)
        EXPECT_EQ(RuleHolds(c.rule, Picture(10, 10)), c.holds) << c.what;
}

// The rule keeps TRule's default Enabled value, which the cases below show lets it fire.
TRule Rule(const char* action, std::string value, std::vector<TCondition> conditions, std::int32_t color) {
    TRule r;
    r.Action = {action, std::move(value), color};
    r.Conditions = std::move(conditions);
    return r;
}

using Cmd = RecordingQueue::Command;

// Picture(2000, 10) is wider than the 1024 screen, so "wide" holds and "never" does not. Kind 3
// carries a style in Value, kind 0 a filter name in Data, kind 2 a colour mode in Data and a
// colour in Value. Styles map Center 0, Tile 1, Stretch 2, Auto 3, and unknown text also gives 3;
// colour modes map Auto "0", User color "1", Random "3", unknown text "0", while Desktop queues
// nothing.
TEST(PlacePictureTest, CommandsQueuedPerRulesAndPage) {
    const TCondition wide = If("Image width", ">", "Screen width");
    const TCondition never = If("Image width", "<", "0");
    TRule disabled = Rule("Set wallpaper style", "Tile", {wide});
    disabled.Enabled = 0;
    TRule two = Rule("Set wallpaper style", "Tile", {wide});
    // Only Enabled equal to 1 lets a rule fire; both 0 and 2 are skipped.
    two.Enabled = 2;
    // Filter name, colour source and colour: a filter of "None" is not queued, and the source
    // becomes the Data text of the colour command.
    const PageChoices page{"None", 1, 0x123456};
    const PageChoices mosaic{"Mosaic", 3, 0};
    struct Case {
        const char* what;
        RuleList rules;
        PageChoices page;
        std::vector<Cmd> queued;
    } cases[] = {
        {"no rules: only the page's colour", {}, page, {{2, "1", 0x123456}}},
        {"the page's filter, then its colour", {}, mosaic, {{0, "Mosaic", 0}, {2, "3", 0}}},
        {"style rule", {Rule("Set wallpaper style", "Center", {wide})}, page, {{3, "", 0}, {2, "1", 0x123456}}},
        {"styles by text",
         {Rule("Set wallpaper style", "Tile", {wide}), Rule("Set wallpaper style", "Stretch", {wide}),
          Rule("Set wallpaper style", "Auto", {wide}), Rule("Set wallpaper style", "stretch", {wide})},
         page,
         {{3, "", 1}, {3, "", 2}, {3, "", 3}, {3, "", 3}, {2, "1", 0x123456}}},
        {"colour rule replaces the page's colour",
         {Rule("Set background color", "Random", {wide}, 77)},
         page,
         {{2, "3", 77}}},
        // Colour source 2 would stop the queue before the placement: the program's colour runs.
        {"the page's desktop colour is the program's", {}, PageChoices{"None", 2, 5}, {}},
        {"a desktop colour rule is the program's and replaces the page's",
         {Rule("Set background color", "Desktop", {wide}, 77)},
         page,
         {}},
        {"colour modes by text",
         {Rule("Set background color", "Auto", {wide}, 1), Rule("Set background color", "User color", {wide}, 2),
          Rule("Set background color", "Random", {wide}, 3), Rule("Set background color", "Blue", {wide}, 4)},
         page,
         {{2, "0", 1}, {2, "1", 2}, {2, "3", 3}, {2, "0", 4}}},
        {"filter rules in rule order before the page's filter",
         {Rule("Apply filter", "B", {wide}), Rule("Apply filter", "None", {wide})},
         mosaic,
         {{0, "B", 0}, {0, "None", 0}, {0, "Mosaic", 0}, {2, "3", 0}}},
        {"rule that does not hold", {Rule("Set wallpaper style", "Tile", {never})}, page, {{2, "1", 0x123456}}},
        {"disabled rule and Enabled 2", {disabled, two}, page, {{2, "1", 0x123456}}},
        {"rule without conditions", {Rule("Set wallpaper style", "Tile", {})}, page, {{2, "1", 0x123456}}},
        {"unknown action", {Rule("Set colour", "Auto", {wide})}, page, {{2, "1", 0x123456}}},
    };
    // Each case gets a fresh queue and view; the null second argument gives no sound target, as no
    // case here plays a sound.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingQueue queue;
        MuraloCommandQueue view = queue.View();
        LentQueueTarget target(&view, nullptr);
        PlacePicture(c.rules, Picture(2000, 10), c.page, target);
        EXPECT_EQ(queue.Commands, c.queued);
    }
}

// Play sound rules go to the target's PlaySound in rule order and queue nothing; the default
// PageChoices still queue a colour command with mode "0" and no filter.
TEST(PlacePictureTest, SoundsPlayInRuleOrder) {
    RecordingQueue queue;
    MuraloCommandQueue view = queue.View();
    RecordingSounds sounds;
    LentQueueTarget target(&view, &sounds);
    const TCondition any = If("Image width", ">", "0");
    PlacePicture({Rule("Play sound", "/s/a.oga", {any}), Rule("Play sound", "/s/b.wav", {any})}, Picture(5, 5), {},
                 target);
    EXPECT_EQ(sounds.Played, (std::vector<std::string>{"/s/a.oga", "/s/b.wav"}));
    EXPECT_EQ(queue.Commands, (std::vector<Cmd>{{2, "0", 0}}));
}

// Rule 2's only condition is unusable, so that rule is skipped; rule 3 computes false OR true, so
// Stretch (2) is queued. The page's Mosaic is queued after the rule's Mosaic, with no removal of
// repeats.
TEST(PlacePictureTest, SizeValueThatIsNoNumberLeavesTheOtherRulesAndThePage) {
    RecordingQueue queue;
    MuraloCommandQueue view = queue.View();
    LentQueueTarget target(&view, nullptr);
    const RuleList rules{Rule("Set wallpaper style", "Tile", {If("Image width", ">", "0")}),
                         Rule("Set wallpaper style", "Center", {If("Image height", ">", "tall")}),
                         Rule("Set wallpaper style", "Stretch",
                              {If("Image height", "<", "tall", ""), If("Image width", "=", "5", "OR")}),
                         Rule("Apply filter", "Mosaic", {If("Image width", ">", "0")})};
    PlacePicture(rules, Picture(5, 5), PageChoices{"Mosaic", 0, 0}, target);
    EXPECT_EQ(queue.Commands,
              (std::vector<Cmd>{{3, "", 1}, {3, "", 2}, {0, "Mosaic", 0}, {0, "Mosaic", 0}, {2, "0", 0}}));
}

// With the real TCommandQueue, only the first colour and the first placement are kept: Random,
// Stretch and the host's two later commands are refused, leaving User color 0x0000FF and Center
// (0).
TEST(PlacePictureTest, TheQueueKeepsTheFirstMatchingColourAndStyle) {
    muralo::test::NoScreen screen;
    TCommandQueue queue(screen);
    MuraloCommandQueue view = queue.Lend();
    LentQueueTarget target(&view, nullptr);
    const TCondition any = If("Image width", ">", "0");
    PlacePicture({Rule("Set background color", "User color", {any}, 0x0000FF),
                  Rule("Set background color", "Random", {any}), Rule("Set wallpaper style", "Center", {any}),
                  Rule("Set wallpaper style", "Stretch", {any})},
                 Picture(5, 5), PageChoices{"None", 0, 0}, target);
    // The host's own commands come after and are refused.
    queue.Add(MURALO_COMMAND_PLACEMENT, "", 3);
    queue.Add(MURALO_COMMAND_COLOR, "1", 0xFFFFFF);
    // Two items show the refusals, in rule order: the colour rule came before the style rules.
    ASSERT_EQ(queue.Count(), 2);
    EXPECT_EQ(queue.Item(0).Kind, MURALO_COMMAND_COLOR);
    EXPECT_EQ(queue.Item(0).Data, "1");
    EXPECT_EQ(queue.Item(0).Value, 0x0000FF);
    EXPECT_EQ(queue.Item(1).Kind, MURALO_COMMAND_PLACEMENT);
    EXPECT_EQ(queue.Item(1).Value, 0);
}

} // namespace
} // namespace muralo::placer
