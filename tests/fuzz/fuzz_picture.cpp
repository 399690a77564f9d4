// Every picture format through the program's own decode entry point: what the bytes show decides the decoder
// (JPEG, BMP, Qt's readers, libheif), as it does for a file.
#include "imaging/ImageError.h"
#include "imaging/ImageIO.h"
#include "tests/fuzz/ReadEveryPixel.h"

#include <cstddef>
#include <cstdint>

// libheif 1.15's AV1 plug-in leaves a small buffer of libdav1d's behind when a damaged AVIF fails to decode (a
// leak inside the system's libraries, with nothing of ours on its stack); it is not what this target looks for.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdav1d.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (std::size_t(1) << 20))
        return 0;
    try {
        // A small budget keeps each run's memory low; a larger declared picture is refused like any too large one.
        const QImage image = muralo::DecodePicture(data, size, "fuzz", std::int64_t(64) << 20);
        muralo::fuzz::ReadEveryPixel(image);
    } catch (const muralo::ImageError&) {
        // refusing a damaged file is the expected outcome
    }
    return 0;
}
