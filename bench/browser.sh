#!/usr/bin/env bash
# The browser window's responsiveness on a private X server, the real window on the fake desktop:
#   - a folder of 20,000 pictures (COUNT): time to the list and to the first screen of thumbnails, the longest
#     stall of the window's thread, resident memory after listing and after scrolling to its end;
#   - a folder of 200 grainy 12-megapixel JPEGs with an empty thumbnail cache: first screen and longest stall;
#   - selecting a 24-megapixel JPEG: time to its preview and the longest stall meanwhile.
# Target: no stall above 50 ms; the first screen of the big folder within 1 s.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
count=${COUNT:-20000}
build_bench bench_browser
driver=$build/bench/browser/bench_browser

photos=${PHOTOS:-/tmp/muralo-bench-photos}
"$root/bench/make_photos.sh" "$photos" >/dev/null
work=$(mktemp -d)
start_xvfb 1280x1024
trap 'stop_xvfb; rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache HOME=$work

browser_folders "$work" "$count"
mkdir -p "$work/large"
cp "$photos/photo-6000x4000.jpg" "$work/large/photo-24mp.jpg"

# Measured while no build shares the cores: a stall is the window's own, not the machine's.
lock=${MURALO_BUILD_LOCK:-/tmp/muralo-build.lock}
flock "$lock" "$driver" big "$work/big"
flock "$lock" "$driver" big "$work/big" | sed 's/^big/big, thumbnails cached/'
rm -rf "$work/cache"
flock "$lock" "$driver" photos "$work/photos"
flock "$lock" "$driver" preview "$work/large/photo-24mp.jpg"
