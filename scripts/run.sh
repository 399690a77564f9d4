#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and runs it with the given
# arguments. With no arguments and no display it does its main job headless: it sets the
# sample wallpaper through the "file" backend and says where the picture was written.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/bootstrap
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURALO_TESTS=OFF -DMURALO_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target muralo muralo_samples

if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    home=${MURALO_HOME:-$root/build-release}
    MURALO_HOME="$home" MURALO_DESKTOP=file MURALO_QUIT_AFTER_START=1 \
        build-release/muralo "$root/build-release/after rain.jpg"
    echo "Wallpaper written to $home/Wallpaper.bmp (log: $home/log.txt)"
    exit 0
fi
exec build-release/muralo "$@"
