#pragma once

#include <QImage>
#include <QSize>

namespace muralo {

// A new, uninitialised image like QImage(size, format), whose pixels lie in transparent huge pages
// when it is large: a 24-megapixel picture is 24,000 page faults in 4 KiB pages, a tenth of the time
// its decode takes, and the kernel zeroes and maps 2 MiB pages far faster. Null when there is no
// memory, as QImage gives. Copies and detaches are ordinary QImages.
QImage NewLargeImage(QSize size, QImage::Format format);

} // namespace muralo
