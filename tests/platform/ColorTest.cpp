/*
 * Checks the colour helpers against worked values: a colour is held as a 0x00BBGGRR integer, so
 * its hex text reverses the byte order. Parsing returns -1 for any text it refuses. Fractions are
 * scaled to bytes with rounding and clamping.
 */
#include "platform/Color.h"

#include <cctype>
#include <gtest/gtest.h>
#include <ostream>

namespace muralo::platform {
namespace {

TEST(ColorTest, HexIsRedGreenBlueOfTheProgramsBgrValue) {
    EXPECT_EQ(ColorToHex(0x00402010), "#102040");
    EXPECT_EQ(ColorToHex(0x00ffffff), "#ffffff");
    EXPECT_EQ(ColorToHex(0), "#000000");
}

struct ParseCase {
    const char* text;
    std::int64_t expected;
};

// Lets gtest print a failing case as its quoted text rather than as the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << "\"" << c.text << "\"";
}

class ParseColorTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseColorTest, ReadsTheFormsDesktopsStore) {
    EXPECT_EQ(ParseColorText(GetParam().text), GetParam().expected) << GetParam().text;
}

// Cases cover six- and three-digit hex (each digit doubled: #123 gives 0x332211), eight digits
// with a leading alpha byte dropped, and twelve digits keeping the high byte of each 16-bit
// channel (1010, ffff, 4040 give 0x40ff10). They also cover decimal triples with whitespace and an
// optional fourth value, and refusals.
INSTANTIATE_TEST_SUITE_P(Forms, ParseColorTest,
                         ::testing::Values(ParseCase{"#102040", 0x402010}, ParseCase{"#ABCDEF", 0xefcdab},
                                           ParseCase{"#123", 0x332211}, ParseCase{"#ff102040", 0x402010},
                                           ParseCase{"#1010ffff4040", 0x40ff10}, ParseCase{" 16,32,64\n", 0x402010},
                                           ParseCase{"16,32,64,255", 0x402010}, ParseCase{"", -1},
                                           ParseCase{"#12345", -1}, ParseCase{"#gg0000", -1}, ParseCase{"256,0,0", -1},
                                           ParseCase{"1,2", -1}, ParseCase{"undefined", -1}),
                         [](const auto& testInfo) {
                             // Test names may hold only letters, digits and underscores, so every
                             // other character becomes '_'. The empty text, which would give an
                             // empty name, is named Empty.
                             std::string name = *testInfo.param.text ? testInfo.param.text : "Empty";
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(ColorTest, FractionsRoundAndClamp) {
    // 0.0627*255 rounds to 16, 0.1255*255 to 32 and 0.251*255 to 64, giving 0x402010. Below 0
    // clamps to 0 and above 1 to 255, so (-1, 2, 1) gives 0xffff00.
    EXPECT_EQ(ColorFromFractions(0.0627, 0.1255, 0.251), 0x402010u);
    EXPECT_EQ(ColorFromFractions(-1.0, 2.0, 1.0), 0xffff00u);
}

} // namespace
} // namespace muralo::platform
