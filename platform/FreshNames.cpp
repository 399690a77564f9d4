/*
 * Hands out wallpaper files under names whose number goes up by one each time, so desktops that
 * cache by file name see each picture as new. Every Publish derives the next number from the
 * matching files already in the folder, links, copies or writes the content there, and then adds
 * the name to a record file kept per stem. Withdraw and RemoveStale delete only names that this
 * record lists. The record is rewritten whole through QSaveFile on every change, so a reader never
 * sees a half-written list.
 */
#include "platform/FreshNames.h"

#include "log/Trace.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

namespace muralo::platform {

namespace {

// (number, file name) of every fresh name in the folder, lowest number first.
std::vector<std::pair<long long, QString>> FreshFiles(const QString& folder, const QString& stem,
                                                      const QRegularExpression& pattern) {
    std::vector<std::pair<long long, QString>> files;
    // The glob is only a first cut; the anchored pattern then drops names such as
    // "wallpaper-old.png" that share the prefix but carry no number.
    const auto names = QDir(folder).entryList({stem + QStringLiteral("-*")}, QDir::Files | QDir::System);
    for (const auto& name : names) {
        const auto match = pattern.match(name);
        if (match.hasMatch())
            files.emplace_back(match.captured(1).toLongLong(), name);
    }
    // Pairs sort by number first, so the highest is last: files numbered 3 and 12 sort as 3 then
    // 12, where sorting by name would put "…-12" first.
    std::sort(files.begin(), files.end());
    return files;
}

// QSaveFile writes to a temporary file and puts it in place only on commit, so a reader never sees
// a partial copy, and any failure leaves `target` as it was.
bool CopyAtomically(const QString& source, const QString& target, std::string* error) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + source.toStdString() + ": " + in.errorString().toStdString();
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = "cannot write " + target.toStdString() + ": " + out.errorString().toStdString();
        return false;
    }
    constexpr qint64 kChunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        // An empty read before atEnd means a read error; without this check the loop could spin
        // forever.
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            *error = "cannot copy to " + target.toStdString();
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit()) {
        *error = "cannot write " + target.toStdString() + ": " + out.errorString().toStdString();
        return false;
    }
    return true;
}

long long FreshNumber(const QString& name, const QRegularExpression& pattern) {
    const auto match = pattern.match(name);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// The recorded names, lowest number first; lines that are no fresh name of this folder are dropped.
std::vector<QString> ReadRecord(const QString& record, const QRegularExpression& pattern) {
    std::vector<QString> names;
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return names;
    constexpr qint64 kMaxRecordBytes = 64 * 1024; // a few names; anything longer is not ours
    // At most 64 KiB is read; lines that are not this stem's fresh names, or that repeat, are
    // dropped.
    const auto lines = QString::fromUtf8(file.read(kMaxRecordBytes)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const auto& line : lines) {
        if (FreshNumber(line, pattern) >= 0 && std::find(names.begin(), names.end(), line) == names.end())
            names.push_back(line);
    }
    std::sort(names.begin(), names.end(), [&pattern](const QString& a, const QString& b) {
        return FreshNumber(a, pattern) < FreshNumber(b, pattern);
    });
    return names;
}

void WriteRecord(const QString& record, const std::vector<QString>& names) {
    QSaveFile file(record);
    QByteArray text;
    for (const auto& name : names)
        text += name.toUtf8() + '\n';
    // When writing fails, the previous record stays on disk, so the files it lists are kept rather
    // than lost from clean-up.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        Trace("Cannot write " + file.fileName().toStdString() + ": " + file.errorString().toStdString() +
                  "; the wallpaper files it lists stay",
              1);
}

} // namespace

FreshNames::FreshNames(std::string dataDir, std::string stem) : dataDir_(std::move(dataDir)), stem_(std::move(stem)) {
    if (!dataDir_.empty() && dataDir_.back() != '/')
        dataDir_ += '/';
    // The stem may come from a monitor's name: it never leaves the folder nor widens the pattern.
    for (char& c : stem_) {
        // Example: the stem "HDMI-A 1/x" becomes "HDMI-A_1_x", so it can hold no '/' and no
        // pattern character.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    }
    if (stem_.empty())
        stem_ = "_";
    // With the stem "wallpaper", "wallpaper-7.png" matches and captures 7. The cap of 18 digits
    // keeps every number inside a long long.
    pattern_.setPattern(QStringLiteral("^%1-(\\d{1,18})\\.[A-Za-z0-9]+$")
                            .arg(QRegularExpression::escape(QString::fromStdString(stem_))));
}

// The names this program handed out, one per line, so that clean-up never touches a file of the
// same pattern that the user keeps in the folder (the program folder is theirs in portable mode).
QString FreshNames::RecordFile() const {
    return QString::fromStdString(dataDir_ + ".muralo-" + stem_ + "s");
}

std::string FreshNames::NextName(const std::string& extension) {
    const auto files = FreshFiles(QString::fromStdString(dataDir_), QString::fromStdString(stem_), pattern_);
    // All matching files count, recorded or not: with "wallpaper-3.png" and "wallpaper-12.bmp" in
    // the folder, the next name is "wallpaper-13.<ext>", so it never collides with any existing
    // number whatever its extension.
    const long long next = files.empty() ? 1 : files.back().first + 1;
    return dataDir_ + stem_ + "-" + std::to_string(next) + "." + extension;
}

std::string FreshNames::Publish(const std::string& sourceFile, std::string* error) {
    auto extension = QFileInfo(QString::fromStdString(sourceFile)).suffix().toLower().toStdString();
    // A source without an extension is handed over as ".bmp".
    if (extension.empty())
        extension = "bmp";
    const auto target = NextName(extension);
    // A hard link costs nothing and keeps this content even when the source is replaced later.
    if (::link(sourceFile.c_str(), target.c_str()) == 0)
        return Remember(target);
    // These errors mean a link cannot be made here (another file system, not permitted, too many
    // links, not supported), so the content is copied instead; any other error, such as a missing
    // source, is reported.
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP) {
        *error = "cannot give " + sourceFile + " the name " + target + ": " + std::strerror(errno);
        return {};
    }
    if (!CopyAtomically(QString::fromStdString(sourceFile), QString::fromStdString(target), error))
        return {};
    return Remember(target);
}

std::string FreshNames::PublishPng(const QImage& picture, std::string* error) {
    return PublishPicture(picture, "png", error);
}

std::string FreshNames::PublishPicture(const QImage& picture, const char* format, std::string* error) {
    const auto target = NextName(format);
    QSaveFile out(QString::fromStdString(target));
    // Speed over size: the file lives only until the next wallpaper.
    constexpr int kFastPngQuality = 90;
    if (!out.open(QIODevice::WriteOnly) || !picture.save(&out, format, kFastPngQuality) || !out.commit()) {
        *error = "cannot write " + target + ": " + out.errorString().toStdString();
        return {};
    }
    return Remember(target);
}

std::string FreshNames::Remember(const std::string& freshFile) {
    // The record is read back first, so names that another FreshNames of the same stem added are
    // kept.
    auto names = ReadRecord(RecordFile(), pattern_);
    names.push_back(QFileInfo(QString::fromStdString(freshFile)).fileName());
    WriteRecord(RecordFile(), names);
    return freshFile;
}

void FreshNames::Withdraw(const std::string& freshFile) {
    if (freshFile.empty())
        return;
    ::unlink(freshFile.c_str());
    auto names = ReadRecord(RecordFile(), pattern_);
    const auto name = QFileInfo(QString::fromStdString(freshFile)).fileName();
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    WriteRecord(RecordFile(), names);
}

void FreshNames::RemoveStale() {
    const auto folder = QString::fromStdString(dataDir_);
    auto names = ReadRecord(RecordFile(), pattern_);
    constexpr std::size_t kKept = 2;
    if (names.size() <= kKept)
        return;
    // The record is sorted by number, so everything but the last two entries is stale: with names
    // 4, 5, 6 and 7 recorded, 4 and 5 are removed and 6 and 7 stay.
    const std::vector<QString> stale(names.begin(), names.end() - kKept);
    names.erase(names.begin(), names.end() - kKept);
    for (const auto& name : stale) {
        // A file that is already gone simply leaves the record; one that cannot be removed goes
        // back to the front, lowest first, to be tried again next time.
        if (QFile::exists(folder + name) && !QFile::remove(folder + name)) {
            Trace("Cannot remove old wallpaper file " + (folder + name).toStdString(), 1);
            names.insert(names.begin(), name);
        }
    }
    WriteRecord(RecordFile(), names);
}

} // namespace muralo::platform
