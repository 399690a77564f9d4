#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace muralo {

// One line of the mount table.
struct MountEntry {
    QString mountPoint;
    QString fsType;
    QString device;
    bool removable = false; // the block device says so (USB sticks, card readers, optical drives)
};

// Which folders the browser's tree offers. Pictures on a stick or a network share vanish when it goes, and a
// scan over them can hang, so the tree keeps the pool on local, lasting disks.
class FolderFilter {
public:
    enum class Verdict {
        Offered,
        Virtual,   // /proc, /sys, /dev and other kernel file systems: not folders of pictures
        Trash,     // the desktop's trash
        Removable, // under /media or /run/media, or on a removable device
        Network,   // nfs, cifs, sshfs, ...
    };

    FolderFilter(std::vector<MountEntry> mounts, QString home, QString dataHome);
    // The running system: /proc/self/mountinfo, /sys/class/block/*/removable, $HOME, $XDG_DATA_HOME.
    static FolderFilter FromSystem();
    // Reads the mount table again (a stick was attached).
    void SetMounts(std::vector<MountEntry> mounts);

    Verdict Check(const QString& folder) const;
    // The same for a path in the file system's bytes.
    Verdict CheckNative(std::string_view folder) const;
    static const char* Why(Verdict v);

    // For a walk, which checks a folder only where its verdict can differ from its parent's: at a mount point,
    // at a refused root (/proc, /sys, /dev, /media, /run/media, the trash) and inside one. `folder` is a real
    // path (no links) without a trailing separator, "/" for the root.
    bool Marked(std::string_view folder) const;

    struct Resolved {
        Verdict verdict = Verdict::Offered; // of the first refused place met, else of the result
        bool exists = false;                // offered, and every step of the way was there
        std::string path;                   // the real path; where it stopped when refused
    };
    // Follows `path` (relative ones from the real folder `base`) one name at a time, links included, and
    // checks each place before it touches it: a link never leads the caller onto a network mount, into
    // /proc or onto a stick, and a dead mount on the way is never stat'ed. Link loops end after 40 links.
    // A place whose verdict is `allowed` counts as offered (below a refused folder walked on purpose).
    Resolved Resolve(std::string_view path, std::string_view base = "/", Verdict allowed = Verdict::Offered) const;

    // Parses /proc/self/mountinfo; `removable` answers for a device name such as "/dev/sdb1".
    static std::vector<MountEntry> ParseMountInfo(const QByteArray& text,
                                                  const std::function<bool(const QString&)>& removable);
    // The block device's own "removable" flag, looked up in sysfs (a partition asks its disk).
    static bool SysfsRemovable(const QString& device);

private:
    const MountEntry* MountOf(const QString& folder) const;

    std::vector<MountEntry> m_mounts;
    QString m_home;
    QString m_trash;                  // $XDG_DATA_HOME/Trash
    std::vector<std::string> m_marks; // sorted, native bytes
};

} // namespace muralo
