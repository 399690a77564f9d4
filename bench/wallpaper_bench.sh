#!/usr/bin/env bash
# Sets the same 1920x1080 BMP centred on a 1920x1080 Xvfb screen with muralo, hsetroot and
# feh, alternating run by run, and times the hand-over of a second start. Every measured run
# is a whole process from start to exit. Prints medians and ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
runs=${RUNS:-15}

need hsetroot
need feh
need time /usr/bin/time
build=${BUILD:-$root/build-release}
if [ ! -x "$build/muralo" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURALO_TESTS=OFF -DMURALO_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target muralo muralo_make_samples >/dev/null

work=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$work"' EXIT
start_xvfb 1920x1080
export MURALO_HOME=$work/home XDG_RUNTIME_DIR=$work/run HOME=$work MURALO_DESKTOP=x11
mkdir -p "$MURALO_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
printf '[main]\r\nfirstLaunch=0\r\nWallpaperStyle=pCenter\r\n' >"$MURALO_HOME/muralo.ini"
img=$work/picture.bmp
convert -size 1920x1080 gradient:navy-orange "BMP3:$img"

muralo() { MURALO_QUIT_AFTER_START=1 "$build/muralo" "$img" style=center; }
hsetroot_run() { hsetroot -center "$img"; }
feh_run() { feh --no-fehbg --bg-center "$img"; }

: >"$work/m"; : >"$work/h"; : >"$work/f"
muralo; hsetroot_run; feh_run # warm the caches
for _ in $(seq "$runs"); do
    time_ms muralo >>"$work/m"
    time_ms hsetroot_run >>"$work/h"
    time_ms feh_run >>"$work/f"
done
m=$(median <"$work/m"); h=$(median <"$work/h"); f=$(median <"$work/f")
best=$(awk -v a="$h" -v b="$f" 'BEGIN { print (a < b) ? a : b }')
echo "set a 1920x1080 BMP centred on 1920x1080 (median of $runs, ms):"
printf '  muralo   %8.2f\n  hsetroot %8.2f\n  feh      %8.2f\n' "$m" "$h" "$f"
awk -v m="$m" -v b="$best" 'BEGIN { printf "  ratio muralo / faster peer: %.2f (target <= 1.5)\n", m / b }'

# Hand-over round trip: a running instance, a second start that hands over and returns.
"$build/muralo" >/dev/null 2>&1 &
first=$!
for _ in $(seq 200); do grep -q "FolderTree loaded" "$MURALO_HOME/log.txt" 2>/dev/null && break; sleep 0.05; done
: >"$work/r"; : >"$work/s"
for _ in $(seq "$runs"); do
    time_ms "$build/muralo" random >>"$work/r"
    time_ms "$build/muralo" "$img" style=center >>"$work/s"
done
kill -TERM "$first"; wait "$first" || true
printf 'second start, hand-over only (median, ms): %.2f\n' "$(median <"$work/r")"
printf 'second start, hand-over + wallpaper set by the running instance (median, ms): %.2f\n' "$(median <"$work/s")"
