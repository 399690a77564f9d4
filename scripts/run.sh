#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and runs it with the given arguments.
# With no arguments it does the program's main job visibly: without a display it sets the
# sample wallpaper through the "file" backend and says where the picture was written; on a
# desktop whose pool is still empty it sets the sample wallpaper and stays in the tray.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/bootstrap
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURALO_TESTS=OFF -DMURALO_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target muralo muralo_samples

home=${MURALO_HOME:-$root/build-release}
sample="$root/build-release/after rain.jpg"
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    MURALO_HOME="$home" MURALO_DESKTOP=file MURALO_QUIT_AFTER_START=1 build-release/muralo "$sample"
    echo "Wallpaper written to $home/Wallpaper.bmp (1920x1080; MURALO_SCREEN_SIZE=WxH for another size; log: $home/log.txt)"
    exit 0
fi
if [ $# -eq 0 ] && [ ! -s "$home/picturelist.lst" ]; then
    echo "Muralo sets the sample wallpaper \"after rain.jpg\" and then keeps running in the tray."
    echo "Tick picture folders in its window (click the tray icon) to fill the pool."
    echo "End it with \"Exit\" in the tray menu, with Ctrl+C here, or with: pkill -x muralo"
    exec build-release/muralo "$sample"
fi
exec build-release/muralo "$@"
