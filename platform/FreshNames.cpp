#include "platform/FreshNames.h"

#include "log/Trace.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

namespace muralo::platform {

namespace {

const QRegularExpression& FreshPattern() {
    static const QRegularExpression pattern(QStringLiteral("^wallpaper-(\\d{1,18})\\.[A-Za-z0-9]+$"));
    return pattern;
}

// (number, file name) of every fresh name in the folder, lowest number first.
std::vector<std::pair<long long, QString>> FreshFiles(const QString& folder) {
    std::vector<std::pair<long long, QString>> files;
    const auto names = QDir(folder).entryList({QStringLiteral("wallpaper-*")}, QDir::Files | QDir::System);
    for (const auto& name : names) {
        const auto match = FreshPattern().match(name);
        if (match.hasMatch())
            files.emplace_back(match.captured(1).toLongLong(), name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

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

} // namespace

FreshNames::FreshNames(std::string dataDir) : dataDir_(std::move(dataDir)) {
    if (!dataDir_.empty() && dataDir_.back() != '/')
        dataDir_ += '/';
}

std::string FreshNames::NextName(const std::string& extension) {
    const auto files = FreshFiles(QString::fromStdString(dataDir_));
    const long long next = files.empty() ? 1 : files.back().first + 1;
    return dataDir_ + "wallpaper-" + std::to_string(next) + "." + extension;
}

std::string FreshNames::Publish(const std::string& sourceFile, std::string* error) {
    auto extension = QFileInfo(QString::fromStdString(sourceFile)).suffix().toLower().toStdString();
    if (extension.empty())
        extension = "bmp";
    const auto target = NextName(extension);
    // A hard link costs nothing and keeps this content even when the source is replaced later.
    if (::link(sourceFile.c_str(), target.c_str()) == 0)
        return target;
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP) {
        *error = "cannot give " + sourceFile + " the name " + target + ": " + std::strerror(errno);
        return {};
    }
    if (!CopyAtomically(QString::fromStdString(sourceFile), QString::fromStdString(target), error))
        return {};
    return target;
}

std::string FreshNames::PublishPng(const QImage& picture, std::string* error) {
    const auto target = NextName("png");
    QSaveFile out(QString::fromStdString(target));
    // Speed over size: the file lives only until the next wallpaper.
    constexpr int kFastPngQuality = 90;
    if (!out.open(QIODevice::WriteOnly) || !picture.save(&out, "PNG", kFastPngQuality) || !out.commit()) {
        *error = "cannot write " + target + ": " + out.errorString().toStdString();
        return {};
    }
    return target;
}

void FreshNames::Withdraw(const std::string& freshFile) {
    if (!freshFile.empty())
        ::unlink(freshFile.c_str());
}

void FreshNames::RemoveStale() {
    const auto folder = QString::fromStdString(dataDir_);
    auto files = FreshFiles(folder);
    constexpr std::size_t kKept = 2;
    if (files.size() <= kKept)
        return;
    files.resize(files.size() - kKept);
    for (const auto& [number, name] : files) {
        if (!QFile::remove(folder + name))
            Trace("Cannot remove old wallpaper file " + (folder + name).toStdString(), 1);
    }
}

} // namespace muralo::platform
