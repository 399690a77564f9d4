#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace muralo::sources {

// A flag character of a picture list that is not a digit, or a missing one.
class TConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A picture list or other file that exists but cannot be read or written.
class TFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Calls fn(QByteArrayView line) for every line of text; CR LF, LF or CR alone end a line, and a final
// line without an ending counts as well.
template <typename Fn> void ForEachLine(QByteArrayView text, Fn&& fn) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* q = p;
        while (q < end && *q != '\n' && *q != '\r')
            ++q;
        fn(QByteArrayView(p, q - p));
        if (q < end && *q == '\r' && q + 1 < end && q[1] == '\n')
            ++q;
        p = q + 1;
    }
}

std::size_t CountLines(QByteArrayView text);

// Splits one line of a picture list: the path before the first "|" and the flag right after it.
// Throws TConvertError when the flag is missing or not a digit.
void ParsePictureListLine(QByteArrayView line, QByteArrayView& path, bool& used);

// Whole file contents; false when the file does not exist, TFileError when it exists but cannot be read.
bool ReadWholeFile(const QString& fileName, QByteArray& contents);

// Replaces the file with the data so that a crash leaves the old file or the new one, never a mix:
// a temporary file in the same folder, flushed to disk, then renamed over. Throws TFileError.
void WriteFileAtomically(const QString& fileName, QByteArrayView data);

} // namespace muralo::sources
