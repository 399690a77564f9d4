/*
 * Decides whether a folder may be offered by giving it a Verdict, from fixed kernel roots, the
 * trash, /media and the mount table. FromSystem reads /proc/self/mountinfo through ParseMountInfo,
 * with SysfsRemovable as its removable test. SetMounts then builds the sorted byte list that
 * Marked searches. Check tests roots first, then the trash, then the mount found by MountOf.
 * Resolve walks a path name by name and calls CheckNative on each place before it calls lstat on
 * it, so a refused place is reported without ever being touched.
 */
#include "app/sources/FolderFilter.h"

#include "app/sources/NativePath.h"
#include "app/sources/TickedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace muralo {
namespace {

bool IsVirtualType(const QString& type) {
    static const char* const kinds[] = {"proc",       "sysfs",   "devtmpfs",  "devpts",      "cgroup", "cgroup2",
                                        "securityfs", "debugfs", "tracefs",   "pstore",      "bpf",    "configfs",
                                        "fusectl",    "mqueue",  "hugetlbfs", "binfmt_misc", "autofs", "efivarfs",
                                        "rpc_pipefs", "nsfs",    "selinuxfs"};
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return type == QLatin1String(k); });
}

bool IsNetworkType(const QString& type) {
    static const char* const kinds[] = {"nfs",  "nfs4", "cifs",      "smb3",   "smbfs", "ncpfs", "afs", "9p",
                                        "ceph", "coda", "glusterfs", "lustre", "davfs", "ocfs2", "gfs2"};
    // Matching is exact, so every variant such as "nfs4" or "smb3" must be listed itself.
    if (std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return type == QLatin1String(k); }))
        return true;
    // FUSE file systems over a network: sshfs, rclone, davfs2, curlftpfs, the desktop's gvfs bridge.
    static const char* const fuse[] = {"fuse.sshfs",      "fuse.rclone", "fuse.davfs2",   "fuse.curlftpfs",
                                       "fuse.gvfsd-fuse", "fuse.s3fs",   "fuse.smbnetfs", "fuse.gcsfuse"};
    return std::any_of(std::begin(fuse), std::end(fuse), [&](const char* k) { return type == QLatin1String(k); });
}

// mountinfo writes blanks, tabs, newlines and backslashes in names as octal escapes.
QString Unoctal(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape needs three more bytes after the backslash: for "\040", i is 0 and 0 + 3 < 4,
        // so mid(1, 3) gives "040", read in base 8 as 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int v = field.mid(i + 1, 3).toInt(&ok, 8);
            // A value such as "\777" (511) or digits that are not octal leave the backslash as a
            // plain byte.
            if (ok && v < 256) {
                out += static_cast<char>(v);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    // Bytes that are not UTF-8 survive as escape code points, so the mount point still encodes
    // back to its exact bytes.
    return DecodePath(out);
}

bool Within(const QString& path, const QString& folder) {
    return path == folder || IsBelow(path, folder);
}

} // namespace

FolderFilter::FolderFilter(std::vector<MountEntry> mounts, QString home, QString dataHome)
    : m_home(NormalFolder(home)), m_trash(NormalFolder(dataHome) + QStringLiteral("/Trash")) {
    SetMounts(std::move(mounts));
}

void FolderFilter::SetMounts(std::vector<MountEntry> mounts) {
    m_mounts = std::move(mounts);
    // The refused roots, the trash and every mount point are the places where a verdict can
    // change. They are kept as native bytes and sorted without duplicates so that Marked can use
    // binary_search.
    m_marks = {"/proc", "/sys", "/dev", "/media", "/run/media", EncodePath(m_trash).toStdString()};
    for (const MountEntry& m : m_mounts)
        m_marks.push_back(EncodePath(m.mountPoint).toStdString());
    std::sort(m_marks.begin(), m_marks.end());
    m_marks.erase(std::unique(m_marks.begin(), m_marks.end()), m_marks.end());
}

bool FolderFilter::Marked(std::string_view folder) const {
    return std::binary_search(m_marks.begin(), m_marks.end(), folder,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

FolderFilter::Verdict FolderFilter::CheckNative(std::string_view folder) const {
    return Check(DecodePath(QByteArrayView(folder.data(), static_cast<qsizetype>(folder.size()))));
}

FolderFilter::Resolved FolderFilter::Resolve(std::string_view path, std::string_view base, Verdict allowed) const {
    Resolved r;
    // The real path so far, "" for the root; every place on it was checked before it was touched.
    std::string at = !path.empty() && path.front() == '/' ? std::string() : std::string(base);
    while (!at.empty() && at.back() == '/')
        at.pop_back();
    std::vector<std::string> todo; // the names still to follow, the next one last
    const auto push = [&todo](std::string_view p) {
        std::vector<std::string> names;
        // Empty names from repeated or trailing slashes are skipped: "a//b/" gives a and b. They
        // are stored in reverse, so a is popped first.
        for (std::size_t begin = 0; begin <= p.size();) {
            const std::size_t end = std::min(p.find('/', begin), p.size());
            if (end > begin)
                names.emplace_back(p.substr(begin, end - begin));
            begin = end + 1;
        }
        todo.insert(todo.end(), names.rbegin(), names.rend());
    };
    push(path);
    int links = 0;
    while (!todo.empty()) {
        const std::string name = std::move(todo.back());
        todo.pop_back();
        if (name == ".")
            continue;
        if (name == "..") {
            // "at" holds no links, so ".." can simply drop the last name: "/a/b" becomes "/a". On
            // the root, rfind returns npos, min keeps size 0, and the parent of the root stays the
            // root.
            at.resize(std::min(at.size(), at.rfind('/')));
            continue;
        }
        std::string next = at + '/' + name;
        // A refused place ends the walk with its own path and verdict. "exists" stays false.
        r.verdict = CheckNative(next);
        if (r.verdict != Verdict::Offered && r.verdict != allowed) {
            r.path = std::move(next);
            return r;
        }
        struct stat st {};
        // A missing place ends the walk with an empty path and exists false. The verdict stays
        // Offered or allowed.
        if (::lstat(next.c_str(), &st) != 0)
            return r;
        if (!S_ISLNK(st.st_mode)) {
            at = std::move(next);
            continue;
        }
        constexpr int kMaxLinks = 40; // as the kernel's own limit
        // The buffer holds st_size + 1 bytes, or 256 when st_size is 0. A result that fills the
        // buffer was cut short and ends the walk.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
        if (++links > kMaxLinks || length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return r;
        target.resize(static_cast<std::size_t>(length));
        // A relative target is followed from the link's own folder, which is still in "at". Its
        // names go onto the stack before the rest of the original path.
        if (target.front() == '/')
            at.clear();
        push(target);
    }
    r.path = at.empty() ? std::string("/") : at;
    r.verdict = CheckNative(r.path);
    // This final check also covers a walk that checked no name at all, such as "/" or "..".
    r.exists = r.verdict == Verdict::Offered || r.verdict == allowed;
    return r;
}

FolderFilter FolderFilter::FromSystem() {
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    std::vector<MountEntry> mounts;
    if (info.open(QIODevice::ReadOnly))
        mounts = ParseMountInfo(info.readAll(), &FolderFilter::SysfsRemovable);
    const QString home = QDir::homePath();
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored, and ~/.local/share is used instead.
    if (dataHome.isEmpty() || !dataHome.startsWith(QLatin1Char('/')))
        dataHome = home + QStringLiteral("/.local/share");
    return FolderFilter(std::move(mounts), home, dataHome);
}

std::vector<MountEntry> FolderFilter::ParseMountInfo(const QByteArray& text,
                                                     const std::function<bool(const QString&)>& removable) {
    std::vector<MountEntry> out;
    for (const QByteArray& line : text.split('\n')) {
        // id parent major:minor root mountpoint options [optional fields...] - type source superoptions
        const QList<QByteArray> f = line.split(' ');
        // The optional fields vary in number, so type and source are read relative to the "-". For
        // "22 1 8:1 / /home rw shared:1 - ext4 /dev/sda1 rw", dash is 7, fsType is ext4 and device
        // is /dev/sda1.
        const qsizetype dash = f.indexOf(QByteArray("-"));
        if (f.size() < 5 || dash < 5 || dash + 2 >= f.size())
            continue;
        MountEntry e;
        e.mountPoint = NormalFolder(Unoctal(f[4]));
        e.fsType = QString::fromLatin1(f[dash + 1]);
        e.device = Unoctal(f[dash + 2]);
        // Only /dev/ devices are asked, and an empty function counts as not removable.
        e.removable = e.device.startsWith(QStringLiteral("/dev/")) && removable && removable(e.device);
        out.push_back(std::move(e));
    }
    return out;
}

bool FolderFilter::SysfsRemovable(const QString& device) {
    // Links such as a by-uuid name resolve to the real node, so "sdb1" is taken from "/dev/sdb1".
    // A device that does not exist gives an empty name.
    const QString name = QFileInfo(device).canonicalFilePath().section(QLatin1Char('/'), -1);
    if (name.isEmpty())
        return false;
    // A partition's folder lies inside its disk's folder; the flag is the disk's.
    QString block = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    // The first try reads the device's own sysfs folder. The second reads its parent, which for a
    // partition is its disk.
    for (int up = 0; up < 2 && !block.isEmpty(); ++up) {
        QFile flag(block + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() == "1";
        block = QFileInfo(block).path();
    }
    return false;
}

const MountEntry* FolderFilter::MountOf(const QString& folder) const {
    // The last mount of the longest matching mount point wins: later mounts cover earlier ones.
    const MountEntry* best = nullptr;
    // With /home and / both matching /home/x, the longer /home wins. Because of ">=", an equal
    // length goes to the later entry.
    for (const MountEntry& m : m_mounts)
        if (Within(folder, m.mountPoint) && (!best || m.mountPoint.size() >= best->mountPoint.size()))
            best = &m;
    return best;
}

FolderFilter::Verdict FolderFilter::Check(const QString& path) const {
    const QString folder = NormalFolder(path);
    for (const char* root : {"/proc", "/sys", "/dev"})
        if (Within(folder, QLatin1String(root)))
            return Verdict::Virtual;
    if (Within(folder, m_trash))
        return Verdict::Trash;
    // Per-disk trash folders at the top of a mount: .Trash-UID and .Trash.
    const QString name = folder.section(QLatin1Char('/'), -1);
    // Matching uses the last name alone, so such a folder is refused wherever it lies.
    if (name == QStringLiteral(".Trash") || name == QStringLiteral(".Trash-%1").arg(getuid()))
        return Verdict::Trash;
    for (const char* root : {"/media", "/run/media"})
        if (IsBelow(folder, QLatin1String(root)))
            return Verdict::Removable;
    // The mount decides last: virtual beats network, and network beats removable.
    if (const MountEntry* m = MountOf(folder)) {
        if (IsVirtualType(m->fsType))
            return Verdict::Virtual;
        if (IsNetworkType(m->fsType))
            return Verdict::Network;
        if (m->removable)
            return Verdict::Removable;
    }
    return Verdict::Offered;
}

const char* FolderFilter::Why(Verdict v) {
    switch (v) {
    case Verdict::Offered:
        return "offered";
    case Verdict::Virtual:
        return "a kernel file system";
    case Verdict::Trash:
        return "the trash";
    case Verdict::Removable:
        return "removable media";
    case Verdict::Network:
        return "a network mount";
    }
    return "";
}

} // namespace muralo
