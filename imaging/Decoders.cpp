/*
 * Reports whether a picture format can be decoded here and, when it cannot, gives a sentence
 * naming the missing decoder and its package. HEIC and AVIF are checked through libheif, and JPEG
 * and BMP count as always readable. Other formats are looked up among Qt's reader plugins by their
 * Qt name.
 */
#include "imaging/Decoders.h"

#include "imaging/Codecs.h"

#include <QByteArray>
#include <QImageReader>
#include <QList>
#include <libheif/heif.h>

namespace muralo {
namespace {

// The list of Qt formats is read once, on first use, and reused for the rest of the process.
bool QtReads(const char* name) {
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    return formats.contains(QByteArray(name));
}

bool HeifDecodes(heif_compression_format codec) {
    // libheif wants heif_init before its codecs are asked for; it is never undone, as other
    // threads may be decoding until the process ends.
    static const bool ready = heif_init(nullptr).code == heif_error_Ok;
    // If heif_init failed, HEIC and AVIF both report no decoder.
    return ready && heif_have_decoder_for_format(codec) != 0;
}

} // namespace

bool CanDecode(PictureFormat format) {
    switch (format) {
    case PictureFormat::Jpeg:
    case PictureFormat::Bmp:
        return true;
    case PictureFormat::Heic:
        return HeifDecodes(heif_compression_HEVC);
    case PictureFormat::Avif:
        return HeifDecodes(heif_compression_AV1);
    default: {
        const char* qtName = codec::QtFormatOf(format);
        return qtName && QtReads(qtName);
    }
    }
}

// An empty result means the format can be decoded.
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
