#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace muralo {

// A file name is bytes; text only shows it. Bytes that are not UTF-8 become the code points U+DC80..U+DCFF
// (Python's "surrogateescape"), so a name read from disk and written back keeps its exact bytes, where
// QFile::decodeName would put U+FFFD in their place.
QString DecodePath(QByteArrayView bytes);
QByteArray EncodePath(const QString& path);

} // namespace muralo
