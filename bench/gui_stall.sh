#!/usr/bin/env bash
# The longest stall of the GUI thread (a repeating 0 ms timer's longest gap between two turns) on a private X
# server, the real program on the fake desktop:
#   - listing a folder of 20,000 pictures (COUNT) and scrolling through it;
#   - thumbnailing 200 grainy 12-megapixel JPEGs with an empty thumbnail cache;
#   - turning a 12-megapixel JPEG in the browser until its preview and thumbnail are back;
#   - start-up with a pool of 100,000 entries (POOL).
# Prints a table: case, longest stall in ms, target 16 ms (one frame at 60 Hz).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
count=${COUNT:-20000}
pool=${POOL:-100000}
build_bench gui_stall
driver=$build/bench/gui_stall/gui_stall

photos=${PHOTOS:-/tmp/muralo-bench-photos}
"$root/bench/make_photos.sh" "$photos" >/dev/null
work=$(mktemp -d)
start_xvfb 1280x1024
trap 'stop_xvfb; rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache HOME=$work

browser_folders "$work" "$count"
mkdir -p "$work/turn" "$work/install"
cp "$photos/photo-4000x3000.jpg" "$work/turn/photo.jpg"
seq 1 "$pool" | awk -v d="$work/big" '{ printf "%s/%d.jpg|0\r\n", d, $1 % 20000 }' >"$work/install/picturelist.lst"

# Measured while no build shares the cores: a stall is the program's own, not the machine's.
lock=${MURALO_BUILD_LOCK:-/tmp/muralo-build.lock}
results=()
run() { # run CASE PATH
    local line
    line=$(flock "$lock" "$driver" "$1" "$2" 2>/dev/null | tail -n1) || true
    results+=("$1|${line:+$(cut -f2 <<<"$line")}|$(cut -f3 <<<"$line")")
}
run listing "$work/big"
rm -rf "$work/cache"
run thumbnails "$work/photos"
run rotate "$work/turn/photo.jpg"
run startup "$work/install"

printf '%-12s %18s %10s  %s\n' case "longest stall ms" target "what"
for r in "${results[@]}"; do
    IFS='|' read -r name ms what <<<"$r"
    printf '%-12s %18s %10s  %s\n' "$name" "${ms:-failed}" 16 "$what"
done
