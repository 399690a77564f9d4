#!/usr/bin/env bash
# Installs what is missing, builds the program and its modules (Release) and runs it with the given
# arguments, which are read from the caller's folder like any command's. With no arguments it does
# the program's main job visibly: without a display it sets the sample wallpaper through the
# "file" backend and says where the picture was written; on a desktop whose pool is still empty it
# sets the sample wallpaper and stays in the tray.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-release

"$root/scripts/bootstrap" run
# Configured once; the build reconfigures by itself when a CMakeLists.txt changes.
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURALO_TESTS=OFF -DMURALO_BENCH=OFF >/dev/null
fi
# Everything the program uses: the modules in plugins/ and filters/ and the sample wallpapers.
cmake --build "$build" -j "$(nproc)"

home=${MURALO_HOME:-$build}
sample="$build/after rain.jpg"
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    MURALO_HOME="$home" MURALO_DESKTOP=file MURALO_QUIT_AFTER_START=1 "$build/muralo" "$sample"
    echo "Wallpaper written to $home/Wallpaper.bmp (1920x1080; MURALO_SCREEN_SIZE=WxH for another size; log: $home/log.txt)"
    exit 0
fi
if [ $# -eq 0 ] && [ ! -s "$home/picturelist.lst" ]; then
    echo "Muralo sets the sample wallpaper \"after rain.jpg\" and then keeps running in the tray."
    echo "Tick picture folders in its window (click the tray icon) to fill the pool."
    echo "End it with \"Exit\" in the tray menu, with Ctrl+C here, or with: pkill -x muralo"
    exec "$build/muralo" "$sample"
fi
exec "$build/muralo" "$@"
