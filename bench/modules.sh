#!/usr/bin/env bash
# The extension modules' costs. (1) The mosaic filter on a 24-megapixel picture against a plain copy of the
# same pixels, in one run of bench_host; target: at most 2 x the copy. (2) Start-up of the program with
# every shipped module (the build tree's plugins/ and filters/) beside the same start-up without them:
# whole one-shot runs on an Xvfb screen with the file backend, so both runs make the same widgets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
runs=${RUNS:-11}
lock=${MURALO_BUILD_LOCK:-/tmp/muralo-build.lock}
build=${BUILD:-$root/build-bench}
# Configured every time: the module targets are read from the build files below.
flock "$lock" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURALO_TESTS=OFF \
    -DMURALO_BENCH=ON >/dev/null
# The program, the benchmark and every module the tree ships (their files are ninja targets of their own).
modules=$(ninja -C "$build" -t targets all | grep -oE '^(plugins|filters)/[^:]+[.]mu[pf]' || true)
flock "$lock" ninja -C "$build" muralo bench_host $modules >/dev/null

echo "== mosaic on 6000x4000 against a copy of the same pixels"
json=$(mktemp)
"$build/bench/host/bench_host" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$json"
python3 - "$json" <<'PY'
import json, sys
runs = {b["run_name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"] if b["aggregate_name"] == "median"}
copy, mosaic = runs["BM_CopyPixels"], runs["BM_Mosaic"]
print(f"copy   {copy:8.2f} ms")
print(f"mosaic {mosaic:8.2f} ms")
print(f"ratio mosaic/copy {mosaic / copy:.2f} (target <= 2)")
PY
rm -f "$json"

echo "== start-up with and without the shipped modules (median of $runs one-shot runs)"
work=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$work"' EXIT
start_xvfb 1920x1080
for kind in bare modules; do
    mkdir -p "$work/$kind/run" "$work/$kind/home"
    chmod 700 "$work/$kind/run"
    cp "$build/muralo" "$work/$kind/"
    printf '[main]\r\nfirstLaunch=0\r\n' >"$work/$kind/home/muralo.ini"
done
cp -r "$build/plugins" "$work/modules/" 2>/dev/null || mkdir -p "$work/modules/plugins"
cp -r "$build/filters" "$work/modules/"
echo "modules: $(cd "$work/modules" && ls plugins filters | grep -E '\.mu[pf]$' | tr '\n' ' ')"
convert -size 640x480 xc:'#336699' "$work/pic.bmp"
declare -A times
for _ in $(seq "$runs"); do
    for kind in bare modules; do
        times[$kind]+="$(time_ms env MURALO_HOME="$work/$kind/home" XDG_RUNTIME_DIR="$work/$kind/run" HOME="$work/$kind" \
            MURALO_DESKTOP=file MURALO_QUIT_AFTER_START=1 "$work/$kind/muralo" "$work/pic.bmp") "
    done
done
bare=$(tr ' ' '\n' <<<"${times[bare]}" | grep . | median)
mods=$(tr ' ' '\n' <<<"${times[modules]}" | grep . | median)
echo "start-up without modules ${bare} ms"
echo "start-up with modules    ${mods} ms"
awk -v a="$bare" -v b="$mods" 'BEGIN { printf "modules add %.2f ms (ratio %.2f)\n", b - a, b / a }'
