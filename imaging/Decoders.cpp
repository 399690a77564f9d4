#include "imaging/Decoders.h"

#include <QByteArray>
#include <QImageReader>
#include <QList>
#include <array>
#include <libheif/heif.h>

namespace muralo {
namespace {

bool QtReads(const char* name) {
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    return formats.contains(QByteArray(name));
}

bool HeifDecodes(heif_compression_format codec) {
    // libheif wants heif_init before its codecs are asked for; it is never undone, as other
    // threads may be decoding until the process ends.
    static const bool ready = heif_init(nullptr).code == heif_error_Ok;
    return ready && heif_have_decoder_for_format(codec) != 0;
}

bool Present(PictureFormat format) {
    switch (format) {
    case PictureFormat::Jpeg:
    case PictureFormat::Bmp:
        return true;
    case PictureFormat::Png:
        return QtReads("png");
    case PictureFormat::Gif:
        return QtReads("gif");
    case PictureFormat::WebP:
        return QtReads("webp");
    case PictureFormat::Tiff:
        return QtReads("tiff");
    case PictureFormat::Heic:
        return HeifDecodes(heif_compression_HEVC);
    case PictureFormat::Avif:
        return HeifDecodes(heif_compression_AV1);
    case PictureFormat::Unknown:
        break;
    }
    return false;
}

} // namespace

bool CanDecode(PictureFormat format) {
    static const std::array<bool, 9> present = [] {
        std::array<bool, 9> all{};
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = Present(PictureFormat(i));
        return all;
    }();
    const auto i = std::size_t(format);
    return i < present.size() && present[i];
}

std::string WhyCannotDecode(PictureFormat format) {
    if (format == PictureFormat::Unknown)
        return "an unknown format";
    if (CanDecode(format))
        return {};
    const PictureFormatInfo& info = InfoOf(format);
    return std::string(info.name) + " pictures need " + std::string(info.decoder) + ", from the Debian package " +
           std::string(info.package);
}

} // namespace muralo
