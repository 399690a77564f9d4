#pragma once

// Which formats of the table (base/PictureFormats.h) this system can decode right now: Qt's readers
// depend on the image-format plug-ins installed, HEIC and AVIF on the codecs libheif was built with.

#include "base/PictureFormats.h"

#include <string>

namespace muralo {

// True when a decoder for format is present. Qt's list of readers is read, and libheif started, only for
// the formats that need them, once per process; safe from any thread.
bool CanDecode(PictureFormat format);

// Why format cannot be decoded here, for messages: "WebP pictures need Qt's WebP plug-in, from the
// Debian package qt6-image-formats-plugins", or "an unknown format" for Unknown. "" when it can be.
std::string WhyCannotDecode(PictureFormat format);

} // namespace muralo
