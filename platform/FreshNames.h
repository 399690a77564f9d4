#pragma once

#include <QImage>
#include <QRegularExpression>
#include <string>

namespace muralo::platform {

// Desktops that cache a wallpaper by its file name ignore a changed file under the old name, so
// every picture is handed over as "<dataDir><stem>-<n>.<ext>" with a new n. The newest two
// are kept: the one shown and the one the desktop may still be fading out. The names handed out
// are listed in "<dataDir>.muralo-<stem>s"; only those are ever removed. Characters of the stem
// other than letters, digits, '-' and '_' become '_'.
class FreshNames {
public:
    explicit FreshNames(std::string dataDir, std::string stem = "wallpaper");

    // The same content as `sourceFile` under a new name (hard link, else an atomic copy).
    // Returns "" and sets `error` on failure.
    std::string Publish(const std::string& sourceFile, std::string* error);
    // `picture` written as PNG under a new name, atomically.
    std::string PublishPng(const QImage& picture, std::string* error);
    // The same in any format Qt writes ("bmp", "png"), which is also the extension.
    std::string PublishPicture(const QImage& picture, const char* format, std::string* error);
    // Removes a name that the desktop never took.
    void Withdraw(const std::string& freshFile);
    // Removes every name handed out but the newest two.
    void RemoveStale();

    // The stem as the names use it.
    const std::string& Stem() const { return stem_; }

private:
    QString RecordFile() const;
    std::string NextName(const std::string& extension);
    // Adds the name to the record; returns it.
    std::string Remember(const std::string& freshFile);

    std::string dataDir_;
    std::string stem_;
    QRegularExpression pattern_;
};

} // namespace muralo::platform
