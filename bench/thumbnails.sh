#!/usr/bin/env bash
# Thumbnails of COUNT (default 200) grainy 12-megapixel JPEGs at 128 px with an empty cache: muralo's
# ThumbnailJobs, vipsthumbnail and gdk-pixbuf-thumbnailer in the same run, the peers given every core as
# muralo's workers are. Then muralo's second pass over the filled cache, and the preview of a 24-megapixel
# JPEG (400x300) against a full decode. Prints pictures per second and ratios, and libjpeg-turbo's own 1/8
# decode of the same files (djpeg) as the floor that no thumbnailer decoding every file goes below.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
count=${COUNT:-200}
size=128
cores=$(nproc)

need libvips-tools vipsthumbnail
need libgdk-pixbuf2.0-bin gdk-pixbuf-thumbnailer
need libjpeg-turbo-progs djpeg
build=${BUILD:-$root/build-bench}
lock=${MURALO_BUILD_LOCK:-/tmp/muralo-build.lock}
[ -f "$build/build.ninja" ] || flock "$lock" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DMURALO_TESTS=OFF -DMURALO_BENCH=ON >/dev/null
flock "$lock" cmake --build "$build" --target bench_thumbnails >/dev/null
driver=$build/bench/thumbnails/bench_thumbnails

photos=${PHOTOS:-/tmp/muralo-bench-photos}
"$root/bench/make_photos.sh" "$photos" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/vips" "$work/pixbuf"
for i in $(seq -w 1 "$count"); do cp "$photos/photo-4000x3000.jpg" "$work/in/photo-$i.jpg"; done
files=("$work"/in/*.jpg)

rate() { awk -v n="$1" -v ms="$2" 'BEGIN { printf "%.1f", 1000 * n / ms }'; }

ours() { "$driver" jobs "$work/cache/thumbnails" "$size" "${files[@]}"; }
vips_run() { printf '%s\n' "${files[@]}" | xargs -n 25 -P "$cores" vipsthumbnail -s "$size" -o "$work/vips/%s.png"; }
pixbuf_run() {
    printf '%s\n' "${files[@]}" |
        xargs -P "$cores" -I{} sh -c 'gdk-pixbuf-thumbnailer -s "$2" "$1" "$3/$(basename "$1").png"' _ {} "$size" "$work/pixbuf"
}

# The floor: libjpeg-turbo's own 1/8 decode of every file, nothing written; the entropy decoding of every
# coefficient is most of the cost and no scaling avoids it.
floor_run() { printf '%s\n' "${files[@]}" | xargs -P "$cores" -I{} djpeg -scale 1/8 -outfile /dev/null {}; }

cold=$(time_ms ours)
cached=$(time_ms ours)
vips=$(time_ms vips_run)
pixbuf=$(time_ms pixbuf_run)
floor=$(time_ms floor_run)
made=$(find "$work/cache/thumbnails/normal" -name '*.png' | wc -l)
echo "$count grainy 4000x3000 JPEGs, ${size}-px thumbnails, $cores cores (wall time of the whole run):"
printf '  muralo, empty cache   %8.0f ms  %6s pictures/s (%d entries made; target >= 40/s)\n' "$cold" "$(rate "$count" "$cold")" "$made"
printf '  vipsthumbnail         %8.0f ms  %6s pictures/s (%d made)\n' "$vips" "$(rate "$count" "$vips")" "$(ls "$work/vips" | wc -l)"
printf '  gdk-pixbuf-thumbnailer%8.0f ms  %6s pictures/s (%d made)\n' "$pixbuf" "$(rate "$count" "$pixbuf")" "$(ls "$work/pixbuf" | wc -l)"
printf '  djpeg -scale 1/8 only %8.0f ms  %6s pictures/s (the decoding floor)\n' "$floor" "$(rate "$count" "$floor")"
printf '  muralo, filled cache  %8.0f ms  %6s pictures/s\n' "$cached" "$(rate "$count" "$cached")"
awk -v c="$cold" -v w="$cached" 'BEGIN { printf "  cached pass speed-up: %.1fx (target >= 20x)\n", c / w }'
awk -v m="$cold" -v v="$vips" -v p="$pixbuf" 'BEGIN { printf "  ratio muralo / vipsthumbnail: %.2f, muralo / gdk-pixbuf-thumbnailer: %.2f (time; below 1 is faster)\n", m / v, m / p }'

"$driver" preview "$photos/photo-6000x4000.jpg" 400 300 "${RUNS:-9}" |
    awk '{ printf "24-megapixel JPEG, median of '"${RUNS:-9}"': preview at %s %s ms, full decode %s ms (%.1fx)\n", $2, $3, $7, $7 / $3 }'
