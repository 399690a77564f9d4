// Picture lists are files anyone may hand the program.
#include "app/sources/PictureList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArrayView text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    muralo::sources::ForEachLine(text, [](QByteArrayView line) {
        QByteArrayView path;
        bool used = false;
        try {
            muralo::sources::ParsePictureListLine(line, path, used);
        } catch (const std::exception&) {
            // a bad flag is an ordinary, reported error
        }
    });
    return 0;
}
