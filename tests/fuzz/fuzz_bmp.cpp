#include "imaging/Codecs.h"
#include "imaging/ImageError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (std::size_t(1) << 20)) // a declared size must fit in the file, so this bounds memory too
        return 0;
    try {
        const QImage image = muralo::codec::ReadBmpMemory(data, size, "fuzz");
        // Read every pixel so that a row left unwritten shows up under MemorySanitizer-like checks.
        std::uint32_t sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                sum += line[x];
        }
        volatile std::uint32_t sink = sum;
        (void)sink;
    } catch (const muralo::ImageError&) {
        // refusing a damaged file is the expected outcome
    }
    return 0;
}
