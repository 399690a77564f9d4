#!/usr/bin/env bash
# One GNOME wallpaper change against a real dconf on a private session bus: the processes it spawns (strace,
# execve), the time until another process sees the new URI (`gsettings monitor`, woken by dconf's change
# signal, which the service sends once it holds the value), the time until the program has its result, and the
# longest stall of the GUI thread meanwhile. Medians of RUNS (default 5) changes, each in a fresh process. With
# BEFORE=REV the same driver is also built from that revision's tree (`git archive`), for a side-by-side table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
runs=${RUNS:-5}

for tool in dbus-daemon gsettings strace; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "gnome_change_bench: $tool is not installed (scripts/bootstrap); skipped"
        exit 0
    fi
done
if [ ! -x /usr/libexec/dconf-service ] || ! gsettings list-keys org.gnome.desktop.background >/dev/null 2>&1; then
    echo "gnome_change_bench: dconf or the GNOME schemas are not installed (scripts/bootstrap); skipped"
    exit 0
fi

work=$(mktemp -d)
bus_pid=
monitor_pid=
trap 'set +e; kill "${monitor_pid:-}" "${bus_pid:-}" 2>/dev/null; rm -rf "$work"' EXIT

# driver_of LABEL [REV]: builds the driver (from REV's tree when given) and prints its path.
driver_of() {
    if [ -z "${2:-}" ]; then
        build_bench bench_gnome_change
        echo "$build/bench/gnome/bench_gnome_change"
        return
    fi
    local tree=$work/tree-$1
    mkdir -p "$tree"
    git -C "$root" archive "$2" | tar -x -C "$tree"
    # The driver is this tree's; it uses only what the revision has too (the hand-over and its request).
    rm -rf "$tree/bench/gnome"
    cp -r "$root/bench/gnome" "$tree/bench/gnome"
    grep -q 'add_subdirectory(gnome)' "$tree/bench/CMakeLists.txt" || echo 'add_subdirectory(gnome)' >>"$tree/bench/CMakeLists.txt"
    local saved=$root
    root=$tree BUILD=$tree/build-bench build_bench bench_gnome_change
    root=$saved
    echo "$tree/build-bench/bench/gnome/bench_gnome_change"
}

# The private session: its own home, so dconf writes nothing of the user's.
home=$work/home
mkdir -p "$home/run" "$work/data"
chmod 700 "$home/run"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    XDG_RUNTIME_DIR=$home/run
unset GSETTINGS_BACKEND DISPLAY WAYLAND_DISPLAY
dbus-daemon --session --nofork --nopidfile --print-address=1 >"$work/address" &
bus_pid=$!
for _ in $(seq 200); do [ -s "$work/address" ] && break; sleep 0.05; done
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/address")
export DBUS_SESSION_BUS_ADDRESS
convert -size 64x48 xc:'#336699' "$work/picture.bmp" 2>/dev/null ||
    printf 'BM' >"$work/picture.bmp" # the hand-over only links the file

# One change: prints "spawned seen_ms done_ms stall_ms".
change() {
    local driver=$1 out seen start
    : >"$work/seen"
    stdbuf -oL gsettings monitor org.gnome.desktop.background picture-uri \
        > >(while IFS= read -r _; do echo "$EPOCHREALTIME" >>"$work/seen"; done) &
    monitor_pid=$!
    sleep 0.3 # the monitor subscribes before the change
    out=$("$driver" "$work/picture.bmp" "$work/data/")
    for _ in $(seq 200); do [ -s "$work/seen" ] && break; sleep 0.01; done
    kill "$monitor_pid" 2>/dev/null || true
    wait "$monitor_pid" 2>/dev/null || true
    start=$(awk '$1 == "start_epoch" { print $2 }' <<<"$out")
    seen=$(head -n1 "$work/seen")
    # The same change once more under strace, for the processes it starts (the driver itself not counted).
    strace -f -qq -e trace=execve -e signal=none -o "$work/trace" "$driver" "$work/picture.bmp" "$work/data/" >/dev/null
    awk -v s="$start" -v e="${seen:-0}" -v n="$(($(grep -c 'execve(' "$work/trace") - 1))" \
        -v d="$(awk '$1 == "done_ms" { print $2 }' <<<"$out")" -v g="$(awk '$1 == "stall_ms" { print $2 }' <<<"$out")" \
        'BEGIN { printf "%d %.1f %.1f %.1f\n", n, (e > 0 ? (e - s) * 1000 : -1), d, g }'
}

# measure LABEL DRIVER: medians of the runs as one table row.
measure() {
    local label=$1 driver=$2
    "$driver" "$work/picture.bmp" "$work/data/" >/dev/null # dconf-service is activated once, not per change
    : >"$work/rows"
    for _ in $(seq "$runs"); do change "$driver" >>"$work/rows"; done
    printf '%-10s %9s %14s %12s %14s\n' "$label" \
        "$(cut -d' ' -f1 "$work/rows" | median)" "$(cut -d' ' -f2 "$work/rows" | median)" \
        "$(cut -d' ' -f3 "$work/rows" | median)" "$(cut -d' ' -f4 "$work/rows" | median)"
}

after=$(driver_of after)
before=
[ -z "${BEFORE:-}" ] || before=$(driver_of before "$BEFORE")
echo "GNOME change against dconf on a private session bus, medians of $runs"
printf '%-10s %9s %14s %12s %14s\n' "" "processes" "dconf has (ms)" "result (ms)" "GUI stall (ms)"
[ -z "$before" ] || measure "${BEFORE:0:7}" "$before"
measure "this tree" "$after"
