#!/usr/bin/env bash
# A change on two 3840x2160 monitors, each showing its own 24-megapixel JPEG, against the same change on
# one 3840x2160 monitor: Xorg with the dummy driver (two RandR outputs side by side, as a laptop with a
# monitor shows them), muralo run as a whole process from start to exit, alternating the layouts run by
# run. Prints medians, the ratio (target: at most 2) and each layout's peak memory.
#
# Environment: RUNS (default 9), PHOTOS (default /tmp/muralo-bench-photos), BUILD (default build-release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
runs=${RUNS:-9}

need time /usr/bin/time
need imagemagick convert
need xserver-xorg-video-dummy Xorg
need x11-xserver-utils xrandr
build_release muralo
photo_pair

work=$(mktemp -d)
trap 'stop_dummy_xorg; rm -rf "$work"' EXIT
if ! start_dummy_xorg 3840x2160; then
    echo "Xorg with the dummy driver does not start here (it needs root without a seat): nothing measured"
    exit 0
fi
xrandr --addmode DUMMY1 3840x2160
muralo_home "$work"
ini=$MURALO_HOME/muralo.ini
cp "$ini" "$work/base.ini"

one() { # one monitor: DUMMY1 off and the screen back to DUMMY0's size
    xrandr --output DUMMY1 --off --fb 3840x2160
    cp "$work/base.ini" "$ini"
}
two() { # two monitors, each its own picture: DUMMY1 keeps PHOTO_B
    xrandr --output DUMMY1 --mode 3840x2160 --right-of DUMMY0
    { cat "$work/base.ini"; printf 'MonitorMode=pOnePerMonitor\r\n\r\n[monitors]\r\nDUMMY1=%s\r\n' "$PHOTO_B"; } >"$ini"
}
run() { MURALO_QUIT_AFTER_START=1 "$build/muralo" "$PHOTO_A" style=auto; }

two; run # warm the caches
root_size=$(xdpyinfo | awk '/dimensions:/ { print $2 }')
[ "$root_size" = 7680x2160 ] || { echo "the two outputs did not come up (root $root_size)"; exit 1; }
grep -q "Monitor DUMMY1" "$MURALO_HOME/log.txt" || { echo "muralo did not see two monitors"; exit 1; }
: >"$work/one"; : >"$work/two"
for _ in $(seq "$runs"); do
    one; time_ms run >>"$work/one"
    two; time_ms run >>"$work/two"
done
one; one_kb=$(peak_kb env MURALO_QUIT_AFTER_START=1 "$build/muralo" "$PHOTO_A" style=auto)
two; two_kb=$(peak_kb env MURALO_QUIT_AFTER_START=1 "$build/muralo" "$PHOTO_A" style=auto)
o=$(median <"$work/one"); t=$(median <"$work/two")
echo "a change of a 24 MP JPEG, whole process (median of $runs, ms):"
printf '  one 3840x2160 monitor            %8.2f   peak %6.1f MiB\n' "$o" "$(awk -v k="$one_kb" 'BEGIN { print k / 1024 }')"
printf '  two, a picture of its own each   %8.2f   peak %6.1f MiB\n' "$t" "$(awk -v k="$two_kb" 'BEGIN { print k / 1024 }')"
awk -v o="$o" -v t="$t" 'BEGIN { printf "  ratio two / one: %.2f (target <= 2)\n", t / o }'
