/*
 * Checks the rule file's byte format, the captions built from a rule, and RuleFile's loading and
 * saving on disk. Int and Str build each piece of the format by hand: a four-byte little-endian
 * number, and a string that follows its byte length. Expected bytes therefore do not come from the
 * encoder under test. Any malformed input must make DecodeRules throw FormatError, with a message
 * that names the field and its byte offset. RuleFile turns a missing file into no rules, turns an
 * unreadable or damaged one into no rules plus a Damage text, and keeps the damaged bytes aside at
 * its first save.
 */
#include "plugins/placer/Rules.h"

#include "base/Error.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace muralo::placer {
namespace {

// The lowest byte comes first, so Int(0x13) gives 13 00 00 00 and Int(0xFFFFFFFF) gives four FF
// bytes.
std::string Int(std::uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}
// The prefix counts bytes, not characters, so a UTF-8 "é" adds 2 to the length.
std::string Str(const std::string& s) {
    return Int(std::uint32_t(s.size())) + s;
}

// One enabled rule, its action colour 0 and one condition whose link is empty and whose reserved
// number is 0.
TRule StretchWideImages() {
    TRule rule;
    rule.Action = {"Set wallpaper style", "Stretch", 0};
    rule.Conditions = {{"Image width", ">", "Screen width", 0, ""}};
    return rule;
}

// The worked example, spelled out byte by byte rather than with the encoder's helpers.
const std::string kWorkedExample =
    std::string("\x01\x00\x00\x00", 4) + std::string("\x13\x00\x00\x00", 4) + "Set wallpaper style" +
    std::string("\x07\x00\x00\x00", 4) + "Stretch" + std::string("\x00\x00\x00\x00", 4) +
    std::string("\x01\x00\x00\x00", 4) + std::string("\x01\x00\x00\x00", 4) + std::string("\x0B\x00\x00\x00", 4) +
    "Image width" + std::string("\x01\x00\x00\x00", 4) + ">" + std::string("\x0C\x00\x00\x00", 4) + "Screen width" +
    std::string("\x00\x00\x00\x00", 4) + std::string("\x00\x00\x00\x00", 4);

TEST(RuleFileFormat, WorkedExampleAndEmptyListAreExactBytes) {
    // 94 = rule count 4 + action name 4+19 + value 4+7 + colour 4 + enabled 4 + condition count 4,
    // then the condition's kind 4+11 + sign 4+1 + value 4+12 + empty link 4 + reserved 4.
    ASSERT_EQ(kWorkedExample.size(), 94u);
    EXPECT_EQ(EncodeRules({StretchWideImages()}), kWorkedExample);
    EXPECT_EQ(DecodeRules(kWorkedExample), RuleList{StretchWideImages()});
    // An empty list is only the rule count 0, so four zero bytes.
    EXPECT_EQ(EncodeRules({}), std::string(4, '\0'));
    EXPECT_TRUE(DecodeRules(std::string(4, '\0')).empty());
}

TEST(RuleFileFormat, LinkComesBeforeReservedAndTextsKeepTheirBytes) {
    TRule rule;
    rule.Enabled = 7;
    // A colour with its top bit set must survive as a signed 32-bit number, and the path's
    // non-ASCII bytes must be kept unchanged.
    rule.Action = {"Play sound", "/m\xC3\xBAsica/\xE9t\xE9.wav", std::int32_t(0xFF000013u)};
    rule.Conditions = {{"Image Path", "Contains", "caf\xC3\xA9", 0, ""},
                       {"Image type", "=", "Jpeg image", 5, "OR"},
                       {"", "", "", -1, "\xFF\xFE"}};
    const std::string bytes = EncodeRules({rule});
    // Within a condition come its three strings, then the link string, then the reserved number as
    // the last field.
    const std::string second = Str("Image type") + Str("=") + Str("Jpeg image") + Str("OR") + Int(5);
    EXPECT_NE(bytes.find(second), std::string::npos);
    // The action's colour is followed by the rule's Enabled value and then the condition count,
    // here 3.
    EXPECT_NE(bytes.find(Int(0xFF000013u) + Int(7) + Int(3)), std::string::npos);
    EXPECT_EQ(DecodeRules(bytes), RuleList{rule});
    // Re-encoding the decoded rules must give the same bytes back, so nothing is normalised on the
    // way.
    EXPECT_EQ(EncodeRules(DecodeRules(bytes)), bytes);
}

TEST(RuleFileFormat, DamagedFilesAreRefused) {
    // A rule body without its condition count, which each case appends: action "a", value "b",
    // colour 0, enabled 1.
    const std::string rule = Str("a") + Str("b") + Int(0) + Int(1);
    // A whole condition of 4+1, 4+1, 4+1, 4+0 and 4 bytes, 21 in all, with an empty link.
    const std::string condition = Str("c") + Str("=") + Str("v") + Str("") + Int(0);
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty file", "", "number of rules at byte 0"},
        {"count cut short", std::string("\x01\x00", 2), "number of rules at byte 0"},
        {"negative rule count", Int(0xFFFFFFFFu), "negative"},
        {"more rules than bytes", Int(3) + rule + Int(0), "number of rules at byte 0: it runs past the end"},
        {"huge rule count", Int(0x7FFFFFFFu), "runs past the end"},
        {"string length past the end", Int(1) + Int(50) + "Set wallpaper style",
         "action name at byte 4: its length runs past"},
        {"negative string length", Int(1) + Int(0xFFFFFFF0u) + std::string(16, '\0'),
         "action name at byte 4: its length is negative"},
        {"truncated inside a number", Int(1) + Str("abcdefghij") + Str("b") + std::string("\x00\x00", 2), "colour"},
        {"negative condition count", Int(1) + rule + Int(0xFFFFFFFFu), "number of conditions"},
        {"condition count past the end", Int(1) + rule + Int(2) + condition, "number of conditions"},
        {"truncated condition", Int(1) + rule + Int(1) + condition.substr(0, condition.size() - 2), "reserved"},
        {"bytes after the last rule", Int(1) + rule + Int(1) + condition + "x", "1 bytes follow the last rule"},
    };
    // Each case must throw FormatError whose text contains the reason. Counts are read as signed,
    // so 0xFFFFFFFF counts as -1 and is reported as negative. 0x7FFFFFFF is positive but runs past
    // the end. Two bytes left where the colour needs four fail on the colour.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            DecodeRules(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// The first condition's empty link adds nothing, later links sit between their conditions, and the
// action value goes in brackets.
TEST(RuleCaptions, ConditionsJoinedByTheirLinksAndTheActionWithItsValue) {
    TRule rule = StretchWideImages();
    rule.Conditions.push_back({"Image type", "=", "Jpeg image", 0, "AND"});
    EXPECT_EQ(RuleCaption(rule), "Image width > Screen width AND Image type = Jpeg image");
    EXPECT_EQ(ActionCaption(rule), "Set wallpaper style (Stretch)");
    rule.Conditions.clear();
    // With no conditions the caption is empty, not a stray link.
    EXPECT_EQ(RuleCaption(rule), "");
}

// Each test gets a fresh folder holding rules.dat. Names is sorted so that file lists compare the
// same whatever the directory order.
class RuleFileTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name = "rules.dat") const { return m_dir.path().toStdString() + "/" + name; }
    void Put(const std::string& bytes, const std::string& name = "rules.dat") const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name = "rules.dat") const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path().toStdString()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    QTemporaryDir m_dir;
};

// A missing file is not damage: Load gives no rules and an empty Damage, and Save then writes the
// four-byte empty list.
TEST_F(RuleFileTest, MissingFileIsNoRulesAndNoDamage) {
    RuleFile file(Path());
    EXPECT_TRUE(file.Load().empty());
    EXPECT_EQ(file.Damage(), "");
    file.Save({});
    EXPECT_EQ(Get(), std::string(4, '\0'));
    EXPECT_EQ(Names(), std::vector<std::string>{"rules.dat"});
}

TEST_F(RuleFileTest, SavedFileIsReadBack) {
    RuleFile file(Path());
    file.Save({StretchWideImages()});
    EXPECT_EQ(Get(), kWorkedExample);
    RuleFile again(Path());
    EXPECT_EQ(again.Load(), RuleList{StretchWideImages()});
    EXPECT_EQ(Names(), std::vector<std::string>{"rules.dat"}); // no temporary file left behind
}

// The program's every end saves the rules: a list the file already holds is not written again.
TEST_F(RuleFileTest, AnUnchangedListIsNotWrittenAgain) {
    // The file's inode number, or 0 if stat fails; a change means the file was written anew rather
    // than left alone.
    auto inode = [&] {
        struct stat st {};
        return ::stat(Path().c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    RuleFile file(Path());
    file.Save({StretchWideImages()});
    const ino_t first = inode();
    file.Save({StretchWideImages()});
    // Saving the list the file already holds leaves the same file in place.
    EXPECT_EQ(inode(), first);
    file.Save({});
    // A different list, even the empty one, is written.
    EXPECT_NE(inode(), first);
    EXPECT_EQ(Get(), std::string(4, '\0'));
}

TEST_F(RuleFileTest, DamagedFileIsKeptBesideTheFirstSave) {
    // Only the first 60 of the 94 bytes, so the decoder runs past the end inside the rule.
    const std::string damaged = kWorkedExample.substr(0, 60);
    Put(damaged);
    // An existing .damaged file must be left alone, so the copy goes to the next free name, "-2".
    Put("an older copy", "rules.dat.damaged");
    RuleFile file(Path());
    EXPECT_TRUE(file.Load().empty());
    EXPECT_NE(file.Damage().find("past the end"), std::string::npos) << file.Damage();
    // Reading it changes nothing on disk.
    EXPECT_EQ(Get(), damaged);
    EXPECT_EQ(Names(), (std::vector<std::string>{"rules.dat", "rules.dat.damaged"}));

    file.Save({StretchWideImages()});
    // KeptCopy reports the full path the damaged bytes were copied to.
    EXPECT_EQ(file.KeptCopy(), Path("rules.dat.damaged-2"));
    EXPECT_EQ(Get("rules.dat.damaged-2"), damaged);
    EXPECT_EQ(Get("rules.dat.damaged"), "an older copy");
    EXPECT_EQ(Get(), kWorkedExample);
    // Only the first save keeps a copy.
    file.Save({});
    EXPECT_EQ(Names(), (std::vector<std::string>{"rules.dat", "rules.dat.damaged", "rules.dat.damaged-2"}));
}

// When rules.dat is a symbolic link, the damaged target's bytes are copied aside, the new list
// goes into the target, and the link stays a link.
TEST_F(RuleFileTest, DamagedFileBehindALinkIsKeptAsItsBytes) {
    Put(std::string("\x05", 1), "real.dat");
    std::filesystem::create_symlink(Path("real.dat"), Path());
    RuleFile file(Path());
    EXPECT_TRUE(file.Load().empty());
    EXPECT_NE(file.Damage(), "");
    file.Save({});
    EXPECT_EQ(Get("rules.dat.damaged"), std::string("\x05", 1));
    EXPECT_EQ(Get("real.dat"), std::string(4, '\0')); // written through the link
    EXPECT_TRUE(std::filesystem::is_symlink(Path()));
}

TEST_F(RuleFileTest, UnreadableFileCountsAsDamaged) {
    // A folder at the file's path cannot be read as bytes, so it counts as damaged, not as
    // missing.
    std::filesystem::create_directory(Path());
    RuleFile file(Path());
    EXPECT_TRUE(file.Load().empty());
    EXPECT_NE(file.Damage(), "");
}

} // namespace
} // namespace muralo::placer
