#pragma once

#include <QString>
#include <functional>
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
    void SetMounts(std::vector<MountEntry> mounts) { m_mounts = std::move(mounts); }

    Verdict Check(const QString& folder) const;
    static const char* Why(Verdict v);

    // Parses /proc/self/mountinfo; `removable` answers for a device name such as "/dev/sdb1".
    static std::vector<MountEntry> ParseMountInfo(const QByteArray& text,
                                                  const std::function<bool(const QString&)>& removable);
    // The block device's own "removable" flag, looked up in sysfs (a partition asks its disk).
    static bool SysfsRemovable(const QString& device);

private:
    const MountEntry* MountOf(const QString& folder) const;

    std::vector<MountEntry> m_mounts;
    QString m_home;
    QString m_trash; // $XDG_DATA_HOME/Trash
};

} // namespace muralo
