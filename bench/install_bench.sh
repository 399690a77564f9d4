#!/usr/bin/env bash
# The installed program against the build tree. (1) The installed size of each Debian package in dist/
# (made by scripts/package.sh). (2) One-shot start-up of the program installed into a prefix (modules
# from ${libdir}/muralo, data from ${datadir}/muralo) beside the same build's program in its build tree
# (modules beside it): whole runs on an Xvfb screen with the file backend, paired rounds; target: the
# installed program no slower (ratio <= 1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
runs=${RUNS:-11}
lock=${MURALO_BUILD_LOCK:-/tmp/muralo-build.lock}
build=${BUILD:-$root/build-package}

echo "== package sizes"
shopt -s nullglob
debs=("$root"/dist/*.deb)
[ ${#debs[@]} -gt 0 ] || echo "no packages in dist/: run scripts/package.sh first"
for deb in "${debs[@]}"; do
    printf '%-28s %6s KiB installed, %6s KiB file\n' "$(basename "$deb")" \
        "$(dpkg-deb -f "$deb" Installed-Size)" "$(($(stat -c %s "$deb") / 1024))"
done

flock "$lock" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURALO_TESTS=OFF \
    -DMURALO_BENCH=OFF >/dev/null
flock "$lock" cmake --build "$build" >/dev/null

echo "== one-shot start-up, installed against the build tree (median of $runs paired runs)"
work=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" --component runtime >/dev/null
echo "installed modules: $(cd "$work/prefix" && find . -name '*.mu[pf]' | sort | tr '\n' ' ')"
start_xvfb 1920x1080
convert -size 640x480 xc:'#336699' "$work/pic.bmp"
declare -A program=([tree]="$build/muralo" [installed]="$work/prefix/bin/muralo")
declare -A times
for kind in tree installed; do
    mkdir -p "$work/$kind/run" "$work/$kind/home"
    chmod 700 "$work/$kind/run"
    printf '[main]\r\nfirstLaunch=0\r\n' >"$work/$kind/home/muralo.ini"
done
for _ in $(seq "$runs"); do
    for kind in tree installed; do
        times[$kind]+="$(time_ms env MURALO_HOME="$work/$kind/home" XDG_RUNTIME_DIR="$work/$kind/run" HOME="$work/$kind" \
            MURALO_DESKTOP=file MURALO_QUIT_AFTER_START=1 "${program[$kind]}" "$work/pic.bmp") "
    done
done
for kind in tree installed; do
    grep -q "Wallpaper" "$work/$kind/home/log.txt" 2>/dev/null || echo "warning: no log from the $kind run"
done
tree=$(tr ' ' '\n' <<<"${times[tree]}" | grep . | median)
inst=$(tr ' ' '\n' <<<"${times[installed]}" | grep . | median)
echo "build tree ${tree} ms"
echo "installed  ${inst} ms"
awk -v a="$tree" -v b="$inst" 'BEGIN { printf "ratio installed/tree %.2f (target <= 1)\n", b / a }'
