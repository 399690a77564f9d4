#!/usr/bin/env bash
# Sets the same pictures as wallpaper on a 3840x2160 and a 1920x1080 Xvfb screen with
# muralo (Auto and Stretch, dominant background colour) and with xwallpaper, feh, hsetroot
# and ImageMagick, alternating the commands run by run. Every run is a whole process from
# start to exit. Prints medians, peak memory and the paired ratio of muralo to each peer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
runs=${RUNS:-7}
screens=${SCREENS:-"3840x2160 1920x1080"}

for p in xwallpaper feh hsetroot; do need "$p"; done
need time /usr/bin/time
build=${BUILD:-$root/build-release}
[ -f "$build/build.ninja" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMURALO_TESTS=OFF -DMURALO_BENCH=OFF >/dev/null
cmake --build "$build" --target muralo >/dev/null

photos=${PHOTOS:-/tmp/muralo-bench-photos}
"$root/bench/make_photos.sh" "$photos" >/dev/null
work=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$work"' EXIT
export MURALO_HOME=$work/home XDG_RUNTIME_DIR=$work/run HOME=$work MURALO_DESKTOP=x11
mkdir -p "$MURALO_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
printf '[main]\r\nfirstLaunch=0\r\nBColorMode=0\r\n' >"$MURALO_HOME/muralo.ini"

# One command line per tool and mode; IMG and SIZE are filled in per run.
declare -A cmd=(
    [muralo-auto]='env MURALO_QUIT_AFTER_START=1 $build/muralo $IMG style=auto'
    [muralo-stretch]='env MURALO_QUIT_AFTER_START=1 $build/muralo $IMG style=stretch'
    [xwallpaper-max]='xwallpaper --maximize $IMG'
    [xwallpaper-zoom]='xwallpaper --zoom $IMG'
    [xwallpaper-stretch]='xwallpaper --stretch $IMG'
    [feh-max]='feh --no-fehbg --bg-max $IMG'
    [feh-scale]='feh --no-fehbg --bg-scale $IMG'
    [hsetroot-full]='hsetroot -full $IMG'
    [hsetroot-fill]='hsetroot -fill $IMG'
    [convert]='convert $IMG -resize $SIZE -background "#336699" -gravity center -extent $SIZE BMP3:$work/out.bmp'
)
order=(muralo-auto xwallpaper-zoom xwallpaper-max feh-max hsetroot-full convert muralo-stretch xwallpaper-stretch feh-scale hsetroot-fill)
pairs=(xwallpaper-zoom xwallpaper-max feh-max hsetroot-full convert)
spairs=(xwallpaper-stretch feh-scale hsetroot-fill convert)

for SIZE in $screens; do
    start_xvfb "$SIZE"
    for IMG in "$photos"/*; do
        export IMG SIZE build work
        name=$(basename "$IMG")
        rm -f "$work"/t.* "$work"/m.*
        # Warm up, and leave out a tool that cannot read this picture at all.
        tools=()
        for k in "${order[@]}"; do
            if bash -c "${cmd[$k]}" >/dev/null 2>&1; then tools+=("$k"); else echo "  ($k cannot set $name)"; fi
        done
        for i in $(seq "$runs"); do
            # Rotate the starting point so no tool always runs first.
            for j in $(seq 0 $((${#tools[@]} - 1))); do
                k=${tools[$(((i + j) % ${#tools[@]}))]}
                t=$(time_ms bash -c "${cmd[$k]}")
                echo "$t" >>"$work/t.$k"
                echo "$i $t" >>"$work/r.$k.$i"
            done
        done
        for k in "${tools[@]}"; do peak_kb bash -c "exec ${cmd[$k]}" >"$work/m.$k" || echo 0 >"$work/m.$k"; done
        echo "== $name on $SIZE (median of $runs runs, ms; peak RSS MiB)"
        for k in "${tools[@]}"; do
            printf '  %-20s %9.1f ms %8.1f MiB\n' "$k" "$(median <"$work/t.$k")" "$(awk '{ print $1 / 1024 }' "$work/m.$k")"
        done
        for pair in "muralo-auto:${pairs[*]}" "muralo-stretch:${spairs[*]}"; do
            m=${pair%%:*}
            for peer in ${pair#*:}; do
                [ -f "$work/r.$peer.1" ] || continue
                ratio=$(for i in $(seq "$runs"); do
                    awk -v a="$(cat "$work/r.$m.$i" | cut -d' ' -f2)" -v b="$(cat "$work/r.$peer.$i" | cut -d' ' -f2)" \
                        'BEGIN { printf "%.4f\n", a / b }'
                done | median)
                mem=$(awk -v a="$(cat "$work/m.$m")" -v b="$(cat "$work/m.$peer")" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
                printf '  paired ratio %-15s / %-20s time %.2f  memory %s\n' "$m" "$peer" "$ratio" "$mem"
            done
        done
        rm -f "$work"/r.*
    done
    stop_xvfb
done
