#!/usr/bin/env bash
# Makes the benchmark pictures from the real photographs of Debian's mate-backgrounds
# package: camera-like JPEGs with photographic grain (about 2.5 bits per pixel), a portrait
# JPEG and a 1920x1080 BMP. Usage: make_photos.sh OUTPUT_DIR
set -euo pipefail
out=$1
mkdir -p "$out"
src=/usr/share/backgrounds/mate
[ -f "$src/abstract/Elephants_5640x3172.jpg" ] || {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mate-backgrounds >/dev/null
}
bits_per_pixel() { identify -format '%w %h' "$1" | awk -v b="$(stat -c %s "$1")" '{ printf "%.2f", 8 * b / ($1 * $2) }'; }
photo() { # photo SOURCE WxH OUT: resize, add grain, aim for ~2.5 bits per pixel
    local s=$1 size=$2 o=$3 q
    for q in 92 88 84 80 76; do
        convert "$s" -resize "${size}^" -gravity center -extent "$size" -attenuate 0.35 +noise Gaussian \
            -sampling-factor 2x2 -quality "$q" "$o"
        local bpp
        bpp=$(bits_per_pixel "$o")
        awk -v b="$bpp" 'BEGIN { exit !(b <= 2.8) }' && break
    done
}
[ -f "$out/photo-6000x4000.jpg" ] || photo "$src/abstract/Elephants_5640x3172.jpg" 6000x4000 "$out/photo-6000x4000.jpg"
[ -f "$out/photo-4000x3000.jpg" ] || photo "$src/nature/RainDrops.jpg" 4000x3000 "$out/photo-4000x3000.jpg"
[ -f "$out/portrait-3000x4500.jpg" ] || photo "$src/nature/Storm.jpg" 3000x4500 "$out/portrait-3000x4500.jpg"
[ -f "$out/photo-800x600.jpg" ] || photo "$src/nature/RainDrops.jpg" 800x600 "$out/photo-800x600.jpg"
[ -f "$out/screen-1920x1080.bmp" ] ||
    convert "$src/nature/Blinds.jpg" -resize '1920x1080^' -gravity center -extent 1920x1080 "BMP3:$out/screen-1920x1080.bmp"
for f in "$out"/*; do echo "$(basename "$f") $(identify -format '%wx%h' "$f") $(bits_per_pixel "$f") bpp"; done
