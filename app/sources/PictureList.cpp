#include "app/sources/PictureList.h"

#include "base/AtomicFile.h"
#include "log/Trace.h"

#include <QFile>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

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

namespace {

// A list may live anywhere (one named on the command line, a picturelist.lst that is a link), where the
// start-up clean-up of the program folder does not look: the temporary file a killed writer left beside
// it goes before the list is first written in this run.
void RemoveLeftoversOnce(const std::string& path) {
    static std::mutex lock;
    static std::unordered_set<std::string> cleaned;
    std::string target;
    try {
        target = FinalTarget(path);
    } catch (const std::exception&) {
        return; // the write that follows reports it
    }
    {
        const std::scoped_lock guard(lock);
        if (!cleaned.insert(target).second)
            return;
    }
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    if (const std::size_t removed = RemoveStaleTemporaries(folder, std::vector<std::string>{target.substr(slash + 1)},
                                                           std::chrono::system_clock::now());
        removed > 0)
        Trace("Stale temporary files of " + target + " removed: " + std::to_string(removed));
}

} // namespace

void WriteFileAtomically(const QString& fileName, QByteArrayView data) {
    const std::string path = QFile::encodeName(fileName).toStdString();
    RemoveLeftoversOnce(path);
    muralo::WriteFileAtomically(path, std::string_view(data.data(), static_cast<std::size_t>(data.size())));
}

} // namespace muralo::sources
