#!/usr/bin/env bash
# The screensaver's frame for a 24-megapixel photograph on a 3840x2160 show (decoded at the scale the
# frame needs, beside the full-size decode) and Glance's refresh beside the change it follows.
# Usage: bench/plugins_bench.sh [BUILD_DIR]   (a build configured with -DMURALO_BENCH=ON)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
photos=${MURALO_BENCH_PHOTOS:-/tmp/muralo-bench-photos}
"$root/bench/make_photos.sh" "$photos" >/dev/null
cmake --build "$build" --target bench_plugins >/dev/null
MURALO_BENCH_PHOTOS=$photos QT_QPA_PLATFORM=offscreen "$build/bench/plugins/bench_plugins" \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
