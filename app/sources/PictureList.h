#pragma once

#include "base/Error.h"
#include "base/Lines.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <climits>
#include <string_view>

namespace muralo::sources {

// A line of a picture list that names no picture: a flag that is not a digit, a missing one, a line too long.
using TConvertError = FormatError;
// A picture list or other file that exists but cannot be read or written.
using TFileError = FileError;

// The longest line taken as an entry: a path Linux can open (PATH_MAX bytes with its end), a bar and a flag.
// Anything longer names no file, and splitting and copying it would cost for nothing.
constexpr qsizetype kMaxLineBytes = PATH_MAX + 2;

// Calls fn(QByteArrayView line) for every line of text; CR LF, LF or CR alone end a line, and a final
// line without an ending counts as well.
template <typename Fn> void ForEachLine(QByteArrayView text, Fn&& fn) {
    muralo::ForEachLine(std::string_view(text.data(), static_cast<std::size_t>(text.size())),
                        [&fn](std::string_view line) { fn(QByteArrayView(line.data(), qsizetype(line.size()))); });
}

// Splits one line of a picture list: the path before the last "|" (a Linux name may hold bars) and the flag
// right after it; a line without a bar is a path not yet shown. Throws TConvertError when the flag is missing
// or not a digit, or the line is longer than kMaxLineBytes.
void ParsePictureListLine(QByteArrayView line, QByteArrayView& path, bool& used);

// Whole file contents; false when the file does not exist, TFileError when it exists but cannot be read.
bool ReadWholeFile(const QString& fileName, QByteArray& contents);

// Replaces the file with the data so that a crash leaves the old file or the new one, never a mix
// (base/AtomicFile.h, flushed to disk). Throws TFileError.
void WriteFileAtomically(const QString& fileName, QByteArrayView data);

} // namespace muralo::sources
