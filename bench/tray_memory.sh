#!/usr/bin/env bash
# Memory of the running tray program on a 3840x2160 Xvfb screen with trayer as the notification area:
# idle with an empty pool, idle with a pool of 100,000 pictures, then after each of 50 changes to a
# 24-megapixel JPEG handed over by second starts (two photographs alternating, so every change decodes).
# Prints VmRSS and VmHWM, the growth over the changes and where the resident memory lies.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
changes=${CHANGES:-50}
entries=${ENTRIES:-100000}

if ! command -v trayer >/dev/null 2>&1; then
    echo "tray_memory: trayer is not installed (scripts/bootstrap); skipped"
    exit 0
fi
build_release muralo
photo_pair
work=$(mktemp -d)
trap 'set +e; stop_muralo; stop_tray; stop_xvfb; rm -rf "$work"' EXIT
start_xvfb 3840x2160
start_tray

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
status_kb() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$MURALO_PID/status"; }

# Resident memory by kind of mapping: the main heap, anonymous maps (large blocks, the arenas of threads),
# shared libraries, fonts and their caches, other files.
breakdown() {
    awk '
        /^[0-9a-f]+-[0-9a-f]+ / {
            name = (NF >= 6) ? $6 : ""
            if (name == "[heap]") kind = "heap"
            else if (name == "") kind = "anonymous"
            else if (name ~ /\.so/) kind = "libraries"
            else if (name ~ /font/) kind = "fonts"
            else if (name ~ /^\[/) kind = "stack+vdso"
            else kind = "other files"
            next
        }
        $1 == "Rss:" { rss[kind] += $2 } $1 == "Private_Dirty:" { dirty[kind] += $2 }
        END { for (k in rss) printf "    %-12s %7.1f MiB resident, %7.1f MiB private dirty\n", k, rss[k] / 1024, dirty[k] / 1024 }
    ' "/proc/$MURALO_PID/smaps" | sort
    echo "    largest files:"
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = $6 } $1 == "Rss:" && name ~ /^\// { rss[name] += $2 }
        END { for (n in rss) printf "%8.1f MiB  %s\n", rss[n] / 1024, n }' "/proc/$MURALO_PID/smaps" |
        sort -rn | awk -v n="${TOP_FILES:-8}" 'NR <= n { print "    " $0 }'
}

# Idle: the instance sits in the tray with the given pool.
idle() {
    muralo_home "$work/$1"
    [ -z "${2:-}" ] || cp "$2" "$MURALO_HOME/picturelist.lst"
    start_muralo
}

idle empty
empty_rss=$(status_kb VmRSS) empty_hwm=$(status_kb VmHWM)
echo "== idle, empty pool"
breakdown
stop_muralo

# The pool: distinct names (symbolic links to the real photographs) spread over folders, as a scan finds them.
mkdir -p "$work/pictures"
perl -e '
    my ($dir, $n, @pics) = @ARGV;
    for my $i (0 .. $n - 1) {
        my $sub = sprintf "%s/%03d", $dir, $i / 1000;
        mkdir $sub unless -d $sub;
        my $path = sprintf "%s/IMG_%06d.jpg", $sub, $i;
        symlink $pics[$i % @pics], $path or die "$path: $!";
        print "$path|0\r\n";
    }' "$work/pictures" "$entries" "$PHOTO_A" "$PHOTO_B" >"$work/picturelist.lst"
idle pool "$work/picturelist.lst"
declare -A rss hwm
rss[idle]=$(status_kb VmRSS) hwm[idle]=$(status_kb VmHWM)
echo "== idle, pool of $entries pictures"
breakdown

for i in $(seq "$changes"); do
    if ((i % 2)); then pic=$PHOTO_A; else pic=$PHOTO_B; fi
    "$build/muralo" "$pic" || echo "change $i: the hand-over failed"
    rss[$i]=$(status_kb VmRSS) hwm[$i]=$(status_kb VmHWM)
done
set_count=$(grep -c 'SetWallpapeer-<' "$MURALO_HOME/log.txt" || true)
echo "== after $changes changes ($set_count wallpapers set)"
breakdown

# The pool was read: one change from it names one of its entries, and the list saved at exit holds them all.
if command -v xdotool >/dev/null 2>&1; then
    read -r x y < <(tray_icon_centre)
    xdotool mousemove "$x" "$y" click --repeat 2 --delay 60 1
    for _ in $(seq 100); do [ "$(grep -c 'SetWallpapeer-<' "$MURALO_HOME/log.txt")" -gt "$set_count" ] && break; sleep 0.1; done
    echo "change from the tray: $(grep -o "file:$work/pictures/[^ ]*" "$MURALO_HOME/log.txt" | tail -n1 || echo 'no pool entry')"
else
    echo "(xdotool is not installed: no change from the tray)"
fi
stop_muralo
echo "picturelist.lst saved at exit: $(grep -c '|[01]' "$MURALO_HOME/picturelist.lst") entries, $(grep -c '|1' "$MURALO_HOME/picturelist.lst") used"

echo
echo "memory of the running program, 3840x2160, 24 MP JPEG changes (MiB):"
printf '  %-26s %8s %8s\n' "" VmRSS VmHWM
printf '  %-26s %8s %8s\n' "idle, empty pool" "$(mib "$empty_rss")" "$(mib "$empty_hwm")"
for k in idle 1 10 25 "$changes"; do
    [ -n "${rss[$k]:-}" ] || continue
    label=$([ "$k" = idle ] && echo "idle, $entries pictures" || echo "after change $k")
    printf '  %-26s %8s %8s\n' "$label" "$(mib "${rss[$k]}")" "$(mib "${hwm[$k]}")"
done
awk -v a="${rss[1]}" -v b="${rss[$changes]}" -v n="$changes" \
    'BEGIN { printf "  growth of VmRSS from change 1 to %d: %+.1f MiB\n", n, (b - a) / 1024 }'
max=$(for k in idle $(seq "$changes"); do echo "${rss[$k]}"; done | sort -n | tail -n1)
awk -v m="$max" -v i="${rss[idle]}" -v g="$((rss[$changes] - rss[1]))" 'BEGIN {
    ok = m <= 40 * 1024 && i <= 40 * 1024 && g <= 1024
    printf "  target: VmRSS <= 40 MiB idle and after every change, no growth (<= 1 MiB): %s\n", ok ? "met" : "missed"
    printf "    (idle %.1f, highest after a change %.1f, growth %+.1f)\n", i / 1024, m / 1024, g / 1024 }'
