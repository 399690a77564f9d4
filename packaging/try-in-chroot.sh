#!/usr/bin/env bash
# Installs the packages in dist/ into a fresh minimal Debian 12 (mmdebstrap, root, a mirror), so apt
# has to bring exactly the runtime packages they declare; runs the program once there as a normal user;
# then removes and purges them and lists every file they left behind (none expected).
#   sudo packaging/try-in-chroot.sh [CHROOT]      (default: a new one under /tmp, about 170 MB)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
chroot=${1:-$(mktemp -d /tmp/muralo-chroot.XXXXXX)}
[ -x "$chroot/usr/bin/apt-get" ] || mmdebstrap --variant=apt --mode=root bookworm "$chroot" http://deb.debian.org/debian
mountpoint -q "$chroot/proc" || mount -t proc proc "$chroot/proc"
trap 'umount "$chroot/proc" 2>/dev/null || true' EXIT
in_root() { chroot "$chroot" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
snapshot() { in_root find / -xdev \( -path /proc -o -path /tmp -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log -o -path /home \) -prune -o -print | sort; }

rm -rf "$chroot/tmp/debs" && mkdir -p "$chroot/tmp/debs" && cp "$root"/dist/*.deb "$chroot/tmp/debs/"
in_root apt-get update -qq
snapshot >"$chroot/tmp/before.txt"
debs=()
for deb in "$root"/dist/*.deb; do debs+=("/tmp/debs/$(basename "$deb")"); done
in_root apt-get install -y -qq --no-install-recommends "${debs[@]}" >/dev/null
echo "== installed: $(in_root dpkg-query -W -f='${Package} ${Version}, ' muralo muralo-dev)"
in_root dpkg -L muralo muralo-dev | grep -v '/$' | sort >"$chroot/tmp/files.txt"
in_root id -u tester >/dev/null 2>&1 || in_root useradd -m tester
in_root su tester -c 'export HOME=/home/tester XDG_RUNTIME_DIR=/tmp/run-tester; mkdir -m 700 -p $XDG_RUNTIME_DIR
    muralo --version
    MURALO_DESKTOP=file MURALO_QUIT_AFTER_START=1 QT_QPA_PLATFORM=offscreen muralo "/usr/share/muralo/after rain.jpg"
    test -s ~/.local/share/muralo/Wallpaper.bmp && echo "one-shot set: ~/.local/share/muralo/Wallpaper.bmp"
    grep -c "add plugin\|add filter" ~/.local/share/muralo/log.txt | sed "s/^/modules loaded: /"
    find ~ -type f | sort'
in_root apt-get remove -y -qq muralo-dev muralo >/dev/null
# With no configuration files a removal leaves nothing to purge: dpkg then only says so.
in_root dpkg --purge muralo-dev muralo
in_root dpkg-query -W -f='${Package}: ${db:Status-Status}\n' muralo muralo-dev 2>&1 || true
in_root apt-get autoremove --purge -y -qq >/dev/null
snapshot >"$chroot/tmp/after.txt"
echo "== left behind after purge (besides the tester's home):"
comm -13 "$chroot/tmp/before.txt" "$chroot/tmp/after.txt" | grep -v '^/etc/\(passwd\|group\|shadow\|gshadow\|subuid\|subgid\)-\?$' || echo "(nothing)"
