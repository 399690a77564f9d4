#include "imaging/Codecs.h"
#include "imaging/ImageError.h"
#include "tests/fuzz/ReadEveryPixel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (std::size_t(1) << 20)) // a declared size must fit in the file, so this bounds memory too
        return 0;
    try {
        const QImage image = muralo::codec::ReadBmpMemory(data, size, "fuzz");
        muralo::fuzz::ReadEveryPixel(image);
    } catch (const muralo::ImageError&) {
        // refusing a damaged file is the expected outcome
    }
    return 0;
}
