/*
 * Pulls a monitor's make, model and serial number out of the base block of an EDID. ParseEdid
 * first checks the size and the fixed header, then unpacks the vendor letters from bytes 8 and 9.
 * It takes the model and serial as text from the block's four display descriptors. When there is
 * no such text, it falls back to the little-endian product code and serial fields, written as hex.
 */
#include "platform/x11/Edid.h"

#include <cstdint>
#include <cstdio>

namespace muralo::platform {

namespace {

constexpr std::size_t kBaseBlock = 128;
constexpr unsigned char kHeader[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
constexpr std::size_t kFirstDescriptor = 54;
constexpr std::size_t kDescriptorSize = 18;
constexpr int kDescriptors = 4;
constexpr unsigned char kNameTag = 0xfc;
constexpr unsigned char kSerialTag = 0xff;

// The 13 text bytes of a display descriptor, ended by a line feed and padded with blanks.
std::string DescriptorText(const unsigned char* descriptor) {
    std::string text;
    // Text starts at byte 5 of the descriptor, so at most 13 bytes (5 to 17) are read. Reading
    // stops early at a line feed, and control or non-ASCII bytes are dropped rather than ending
    // the text.
    for (std::size_t i = 5; i < kDescriptorSize && descriptor[i] != '\n'; ++i) {
        if (descriptor[i] >= 0x20 && descriptor[i] < 0x7f)
            text += static_cast<char>(descriptor[i]);
    }
    // Trims the blank padding from both ends, so " AB 24\n  " gives "AB 24". A descriptor holding
    // only blanks gives "", the same as having no descriptor.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    return text;
}

// A display descriptor of that tag, "" when there is none.
std::string Descriptor(const unsigned char* data, unsigned char tag) {
    for (int n = 0; n < kDescriptors; ++n) {
        // Descriptors start at bytes 54, 72, 90 and 108. The last one ends at byte 125, inside the
        // 128 bytes the size check guarantees.
        const unsigned char* descriptor = data + kFirstDescriptor + n * kDescriptorSize;
        // A zero pixel clock marks a display descriptor rather than a timing.
        if (descriptor[0] == 0 && descriptor[1] == 0 && descriptor[2] == 0 && descriptor[3] == tag)
            return DescriptorText(descriptor);
    }
    return {};
}

std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    // The digits count pads with zeros but never truncates. The 16-byte buffer holds "0x" plus the
    // eight digits of any 32-bit value.
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

} // namespace

EdidIdentity ParseEdid(const unsigned char* data, std::size_t size) {
    EdidIdentity identity;
    // The size check keeps every fixed offset read below, up to byte 125, within the data.
    if (!data || size < kBaseBlock)
        return identity;
    for (std::size_t i = 0; i < sizeof kHeader; ++i) {
        if (data[i] != kHeader[i])
            return identity;
    }
    // Three letters of five bits each, 1 standing for 'A'.
    const unsigned vendor = (static_cast<unsigned>(data[8]) << 8) | data[9];
    // Takes bits 14..10, 9..5 and 4..0, while bit 15 is ignored. For example, 0x0421 splits into
    // 1, 1, 1 and gives "AAA".
    for (const int shift : {10, 5, 0}) {
        const unsigned letter = (vendor >> shift) & 0x1f;
        // A letter outside 1..26 clears what was built so far, so the make is either all three
        // letters or empty.
        if (letter < 1 || letter > 26) {
            identity.make.clear();
            break;
        }
        identity.make += static_cast<char>('A' + letter - 1);
    }
    identity.model = Descriptor(data, kNameTag);
    if (identity.model.empty())
        identity.model = Hex(data[10] | (static_cast<unsigned>(data[11]) << 8), 4);
    identity.serial = Descriptor(data, kSerialTag);
    if (identity.serial.empty()) {
        const std::uint32_t number = data[12] | (static_cast<std::uint32_t>(data[13]) << 8) |
                                     (static_cast<std::uint32_t>(data[14]) << 16) |
                                     (static_cast<std::uint32_t>(data[15]) << 24);
        // A numeric serial of zero counts as none, so the serial stays empty.
        if (number != 0)
            identity.serial = Hex(number, 8);
    }
    return identity;
}

} // namespace muralo::platform
