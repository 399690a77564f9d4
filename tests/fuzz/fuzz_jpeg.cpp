#include "imaging/Codecs.h"
#include "tests/fuzz/ReadEveryPixel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (std::size_t(1) << 20))
        return 0;
    // A few megapixels are enough to reach every decoder path and keep the fuzzer's memory low.
    constexpr std::int64_t kFuzzMaxPixels = std::int64_t(1) << 22;
    for (const QSize atLeast : {QSize(), QSize(64, 64)}) { // full size and a DCT-scaled decode
        muralo::codec::JpegResult result;
        if (!muralo::codec::DecodeJpegMemory(data, size, atLeast, result, kFuzzMaxPixels))
            continue;
        muralo::fuzz::ReadEveryPixel(result.image);
    }
    return 0;
}
