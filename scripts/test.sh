#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in a normal build and once under
# AddressSanitizer + UndefinedBehaviorSanitizer; then builds the fuzz targets with clang and runs
# each briefly from its seed corpus. Stages can be named to run only those:
# Last it builds the Debian packages, checks them and the desktop's files, and runs the installed
# program once. Stages can be named to run only those:
#   scripts/test.sh [normal] [asan] [fuzz] [package]
set -euo pipefail
stages=" ${*:-normal asan fuzz package} "
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/bootstrap test

jobs=$(nproc)
# Compiled through ccache when bootstrap installed it: unchanged sources cost a copy.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # Paths inside the tree are hashed relative to it, so another clone of it hits the same cache.
    export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
fi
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
    cmake -S . -B "$dir" -G Ninja -DMURALO_WERROR=ON "${launcher[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    # Tests that need a display start their own Xvfb; none uses the caller's desktop.
    (cd "$dir" && unset DISPLAY WAYLAND_DISPLAY && lean_ctest --output-on-failure -j "$jobs" --timeout 300)
}

# libFuzzer needs clang; each target runs for a few seconds from the seeds make_fuzz_seeds writes
# (the other parsers start from nothing). New inputs go to a scratch corpus, never to the tree.
fuzz_stage() {
    local dir=build-fuzz
    local targets=(fuzz_bmp fuzz_jpeg fuzz_picture fuzz_command_line fuzz_ini fuzz_picture_list fuzz_instance_message fuzz_rules)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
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
        fuzz_picture) seeds=$work/seeds/picture ;;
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

# The packages (built and checked by lintian in scripts/package.sh), the files the desktop reads
# checked by its own validators, and one headless run of the program installed into a DESTDIR:
# `--version`, then a one-shot set with the file backend whose files must all land in the user's
# folders, none beside the executable.
package_stage() {
    MURALO_PACKAGE_DIR=build-package scripts/package.sh
    local dest=build-package/destdir
    rm -rf "$dest"
    DESTDIR=$dest cmake --install build-package --component runtime >/dev/null
    local usr=$dest/usr
    desktop-file-validate "$usr/share/applications/org.muralo.Muralo.desktop"
    appstreamcli validate --no-net --pedantic "$usr/share/metainfo/org.muralo.Muralo.metainfo.xml"
    local warnings
    warnings=$(zcat -f "$usr"/share/man/man1/muralo.1* | groff -ww -z -man 2>&1)
    if [ -n "$warnings" ]; then
        echo "the man page does not render cleanly:" >&2
        echo "$warnings" >&2
        return 1
    fi
    "$usr/bin/muralo" --version
    local user
    user=$(mktemp -d)
    mkdir -m 700 "$user/run" # made by the session; the XDG folders under HOME do not exist yet
    local before
    before=$(ls -A "$usr/bin")
    env -u DISPLAY -u WAYLAND_DISPLAY -u MURALO_HOME HOME="$user" XDG_CONFIG_HOME="$user/config" \
        XDG_DATA_HOME="$user/data" XDG_RUNTIME_DIR="$user/run" XDG_CACHE_HOME="$user/cache" \
        MURALO_DESKTOP=file MURALO_QUIT_AFTER_START=1 "$usr/bin/muralo" "$usr/share/muralo/after rain.jpg"
    test -s "$user/data/muralo/Wallpaper.bmp"
    grep -q "muralo/plugins/Placer.mup" "$user/data/muralo/log.txt"
    test "$(ls -A "$usr/bin")" = "$before"
    echo "   installed program: --version, a one-shot set into $user/data/muralo/, its modules from lib/"
    rm -rf "$user"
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

if [[ $stages == *" package "* ]]; then
    echo "== Debian packages, the desktop's files, the installed program"
    package_stage
fi
