#include "app/sources/PictureList.h"

#include "base/AtomicFile.h"

#include <QFile>
#include <string>

namespace muralo::sources {

void ParsePictureListLine(QByteArrayView line, QByteArrayView& path, bool& used) {
    if (line.size() > kMaxLineBytes)
        throw TConvertError("a line of " + std::to_string(line.size()) + " bytes is longer than any file name");
    const qsizetype bar = line.lastIndexOf('|');
    if (bar < 0) {
        path = line;
        used = false;
        return;
    }
    if (bar + 1 >= line.size())
        throw TConvertError("'' is not a valid boolean value");
    const char flag = line.at(bar + 1);
    if (flag < '0' || flag > '9')
        throw TConvertError("'" + std::string(1, flag) + "' is not a valid boolean value");
    path = line.first(bar);
    used = flag != '0';
}

bool ReadWholeFile(const QString& fileName, QByteArray& contents) {
    std::string data;
    if (!muralo::ReadWholeFile(QFile::encodeName(fileName).toStdString(), data))
        return false;
    contents = QByteArray(data.data(), static_cast<qsizetype>(data.size()));
    return true;
}

void WriteFileAtomically(const QString& fileName, QByteArrayView data) {
    muralo::WriteFileAtomically(QFile::encodeName(fileName).toStdString(),
                                std::string_view(data.data(), static_cast<std::size_t>(data.size())));
}

} // namespace muralo::sources
