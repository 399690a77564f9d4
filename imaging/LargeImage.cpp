#include "imaging/LargeImage.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace muralo {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Below this the page faults cost little and the rounding up to whole huge pages would waste more.
constexpr std::size_t kLargeBytes = std::size_t(8) << 20;

void Free(void* pixels) {
    std::free(pixels);
}

} // namespace

QImage NewLargeImage(QSize size, QImage::Format format) {
    if (size.isEmpty())
        return QImage(size, format);
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows aligned to 32 bits, as QImage lays them out itself.
    const std::int64_t bytesPerLine = ((std::int64_t(size.width()) * depth + 31) >> 5) << 2;
    const std::int64_t bytes = bytesPerLine * size.height();
    if (depth <= 0 || bytes < std::int64_t(kLargeBytes) || bytesPerLine > INT32_MAX)
        return QImage(size, format);
    const std::size_t rounded = (std::size_t(bytes) + kHugePage - 1) / kHugePage * kHugePage;
    void* pixels = std::aligned_alloc(kHugePage, rounded);
    if (!pixels)
        return QImage();
    // Only a hint: without transparent huge pages the memory is ordinary.
    ::madvise(pixels, rounded, MADV_HUGEPAGE);
    QImage image(static_cast<uchar*>(pixels), size.width(), size.height(), qsizetype(bytesPerLine), format, Free,
                 pixels);
    if (image.isNull())
        std::free(pixels);
    return image;
}

} // namespace muralo
