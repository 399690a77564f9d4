/*
 * Table-driven tests of small text and descriptor utilities: line splitting with ForEachLine and
 * CountLines, ParseInteger on the number spellings of the settings file, and ownership transfer in
 * the Fd wrapper. Split gathers every line the callback receives, so that a whole result can be
 * compared in one assertion.
 */
#include "base/Fd.h"
#include "base/Integer.h"
#include "base/Lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace muralo::test {
namespace {

std::vector<std::string> Split(std::string_view text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TEST(Lines, EveryLineEndAndAFinalLine) {
    using L = std::vector<std::string>;
    // CR, LF and CR LF each end a line. A final line end does not open an empty last line, and NUL
    // bytes inside a line stay part of it.
    struct {
        std::string text;
        L lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        {"\r\r\n\n", {"", "", ""}}, // CR, CR LF, LF
        {"a\n\rb", {"a", "", "b"}}, // LF CR is two ends
        {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Split(c.text), c.lines) << testing::PrintToString(c.text);
        // CountLines must agree with the number of lines ForEachLine delivers for every case.
        EXPECT_EQ(CountLines(c.text), c.lines.size()) << testing::PrintToString(c.text);
    }
}

TEST(Integer, SettingsFileSpelling) {
    // The spellings accepted are decimal with an optional sign and surrounding blanks, and hex
    // written as 0x or $. Decimal must fit int32, while hex up to 32 bits keeps its bit pattern,
    // so 0xFFFFFFFF gives -1. Any trailing text fails.
    struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"-7", true, -7},
        {"+7", true, 7},
        {" \t5 \t", true, 5},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"0x10", true, 16},
        {"0XfF", true, 255},
        {"$1A", true, 26},
        {"0x80000013", true, std::int32_t(0x80000013u)}, // the 32-bit pattern: colours
        {"0xFFFFFFFF", true, -1},
        {"0x100000000", false, 0},
        {"-0x1", true, -1},
        {"0x", false, 0},
        {"$", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"-", false, 0},
        {"1junk", false, 0},
        {"1 2", false, 0},
        {"0x1g", false, 0},
        {"12ab", false, 0},
    };
    for (const auto& c : cases) {
        // 12345 is a sentinel: a failed parse must leave the output untouched.
        std::int32_t value = 12345;
        EXPECT_EQ(ParseInteger(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 12345) << c.text;
    }
}

TEST(Fd, OwnsAndMoves) {
    Fd a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(a.Valid());
    const int raw = a.Get();
    Fd b(std::move(a));
    // The moved-from wrapper reports itself invalid, and the number moves to b.
    EXPECT_FALSE(a.Valid());
    EXPECT_EQ(b.Get(), raw);
    Fd c;
    c = std::move(b);
    EXPECT_EQ(c.Get(), raw);
    EXPECT_EQ(c.Close(), 0);
    EXPECT_FALSE(c.Valid());
    // After Close, fcntl on the raw number fails, which shows the descriptor is no longer open.
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1); // closed once, and by its owner
}

} // namespace
} // namespace muralo::test
