#pragma once

#include <QImage>
#include <string>

namespace muralo::platform {

// Desktops that cache a wallpaper by its file name ignore a changed file under the old name, so
// every picture is handed over as "<dataDir>wallpaper-<n>.<ext>" with a new n. The newest two
// are kept: the one shown and the one the desktop may still be fading out. The names handed out
// are listed in "<dataDir>.muralo-wallpapers"; only those are ever removed.
class FreshNames {
public:
    explicit FreshNames(std::string dataDir);

    // The same content as `sourceFile` under a new name (hard link, else an atomic copy).
    // Returns "" and sets `error` on failure.
    std::string Publish(const std::string& sourceFile, std::string* error);
    // `picture` written as PNG under a new name, atomically.
    std::string PublishPng(const QImage& picture, std::string* error);
    // Removes a name that the desktop never took.
    void Withdraw(const std::string& freshFile);
    // Removes every name handed out but the newest two.
    void RemoveStale();

private:
    std::string NextName(const std::string& extension);
    // Adds the name to the record; returns it.
    std::string Remember(const std::string& freshFile);

    std::string dataDir_;
};

} // namespace muralo::platform
