#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in a normal build and once under
# AddressSanitizer + UndefinedBehaviorSanitizer; then builds the fuzz targets with clang and runs
# each briefly from its seed corpus. Stages can be named to run only those:
#   scripts/test.sh [normal] [asan] [fuzz]
set -euo pipefail
stages=" ${*:-normal asan fuzz} "
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/bootstrap test

jobs=$(nproc)
# A test that needs a tool (Xvfb, D-Bus, gsettings, xfconf...) fails here when the tool is missing,
# instead of skipping: bootstrap installs them all.
export MURALO_REQUIRE_TOOLS=1

# Passing tests only move a counter; skipped and failed ones, the output of failures and the
# summary are shown in full, each line as it comes (awk would otherwise hold them in its buffer
# until the end).
lean_ctest() {
    ctest "$@" 2>&1 | awk '
        /^ +Start +[0-9]+: / { next }
        /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: .* Passed +[0-9.]+ sec$/ {
            split($1, n, "/")
            if (n[1] % 100 == 0 || n[1] == n[2]) { printf "   %s tests done\n", $1; fflush() }
            next
        }
        /^QStandardPaths: XDG_RUNTIME_DIR not set/ { next }
        { print; fflush() }'
}

run_suite() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DMURALO_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    # Tests that need a display start their own Xvfb; none uses the caller's desktop.
    (cd "$dir" && unset DISPLAY WAYLAND_DISPLAY && lean_ctest --output-on-failure -j "$jobs" --timeout 300)
}

# libFuzzer needs clang; each target runs for a few seconds from the seeds make_fuzz_seeds writes
# (the other parsers start from nothing). New inputs go to a scratch corpus, never to the tree.
fuzz_stage() {
    local dir=build-fuzz
    local targets=(fuzz_bmp fuzz_jpeg fuzz_command_line fuzz_ini fuzz_picture_list fuzz_instance_message fuzz_rules)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURALO_WERROR=ON -DMURALO_BENCH=OFF -DMURALO_TESTS=ON >/dev/null
    cmake --build "$dir" -j "$jobs" --target "${targets[@]}" make_fuzz_seeds
    local work="$dir/fuzz-run"
    rm -rf "$work"
    mkdir -p "$work"
    "$dir/tests/fuzz/make_fuzz_seeds" "$work/seeds"
    local target seeds
    for target in "${targets[@]}"; do
        case $target in
        fuzz_bmp) seeds=$work/seeds/bmp ;;
        fuzz_jpeg) seeds=$work/seeds/jpg ;;
        *) seeds= ;;
        esac
        mkdir -p "$work/$target"
        if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$(find "$dir/tests" -name "$target" -type f -perm -u+x | head -n1)" -max_total_time="${MURALO_FUZZ_SECONDS:-8}" \
            -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/$target-" \
            "$work/$target" ${seeds:+"$seeds"} >"$work/$target.log" 2>&1; then
            echo "$target failed; the input that shows it is in $work:" >&2
            tail -n 40 "$work/$target.log" >&2
            return 1
        fi
        echo "   $target: $(grep -E 'DONE' "$work/$target.log" | tail -n 1 | tr -s ' \t' ' ')"
    done
}

if [[ $stages == *" normal "* ]]; then
    echo "== formatting (clang-format)"
    scripts/format-check
    echo "== build and test (RelWithDebInfo; the benchmarks are built, not run)"
    run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURALO_BENCH=ON
fi

if [[ $stages == *" asan "* ]]; then
    echo "== build and test under ASan+UBSan"
    (
        # Leaks fail the test; what system libraries keep on purpose is listed, with reasons, in
        # tests/lsan.supp.
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
        export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DMURALO_SANITIZE=ON -DMURALO_BENCH=OFF
    )
fi

if [[ $stages == *" fuzz "* ]]; then
    echo "== fuzz targets (clang, libFuzzer), ${MURALO_FUZZ_SECONDS:-8} s each"
    fuzz_stage
fi
