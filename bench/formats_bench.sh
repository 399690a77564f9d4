#!/usr/bin/env bash
# One-shot set of a 24-megapixel PNG and a 24-megapixel WebP (made from the bench photograph) on a
# 3840x2160 Xvfb screen: muralo (style=auto) against xwallpaper --zoom and feh --bg-fill, alternating
# the tools run by run. Every run is a whole process from start to exit. Prints medians, peak memory
# and muralo's ratio to the faster peer that reads the picture; the JPEG it was made from runs too,
# as the reference of the fast path. A tool that cannot set a picture is left out with a note.
# With perf at hand, a few more muralo runs per picture are profiled: CPU time by phase (decode,
# scale, encode of Wallpaper.bmp, hand-over to the X server, the rest), the X server's own CPU time
# for the hand-over, and the libraries the time goes to.
#
# BASELINE=DIR adds an older build (DIR/muralo with its plugins/ and filters/) as "muralo-before", run in
# the same rounds. Then, unless NOBUS=0, each muralo runs once more per picture without any session bus
# address, the way a start from a bare terminal or a cron job does: D-Bus's autolaunch (dbus-x11) would
# start a bus for it, which takes seconds and stays behind; the time and any bus launched are printed.
#
# Environment: RUNS (default 9), SIZE (screen, default 3840x2160), PHOTOS (default
# /tmp/muralo-bench-photos), PICTURES (the files to set, default the PNG, WebP and JPEG; "photos" for
# the 800x600 and 6000x4000 photographs), PROFILE=0 skips the profile, PROFILE_RUNS (default 3),
# BUILD (default build-release), BASELINE, NOBUS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
runs=${RUNS:-9}
size=${SIZE:-3840x2160}

need xwallpaper
need feh
need time /usr/bin/time
need imagemagick convert
build_release muralo glance Placer screensaver mosaic

photos=${PHOTOS:-/tmp/muralo-bench-photos}
"$root/bench/make_photos.sh" "$photos" >/dev/null
# Beside the photographs, not among them: the other scripts set every file of that folder.
formats=$photos-formats
mkdir -p "$formats"
jpeg=$photos/photo-6000x4000.jpg
made() { # made OUT CONVERT-OPTIONS...: OUT from the photograph, once; written aside, then renamed
    local out=$1
    shift
    [ -f "$out" ] && return 0
    convert "$jpeg" -strip "$@" "${out%.*}.part.${out##*.}"
    mv "${out%.*}.part.${out##*.}" "$out"
}
made "$formats/photo-6000x4000.png"
made "$formats/photo-6000x4000.webp" -quality 90
[ "${PICTURES:-}" = photos ] && PICTURES="$photos/photo-800x600.jpg $jpeg"
read -r -a pictures <<<"${PICTURES:-$formats/photo-6000x4000.png $formats/photo-6000x4000.webp $jpeg}"

work=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$work"' EXIT
start_xvfb "$size"
muralo_home "$work"

# muralo runs twice over: as installed, with its plug-ins (which a one-shot run loads and lets see the
# picture, so it starts Qt's widgets), and alone in a folder of its own, without modules, like the peers.
mkdir -p "$work/bare"
cp "$build/muralo" "$work/bare/"
tools=(muralo muralo-bare xwallpaper feh)
mines=(muralo muralo-bare)
if [ -n "${BASELINE:-}" ]; then
    [ -x "$BASELINE/muralo" ] || { echo "BASELINE=$BASELINE holds no muralo" >&2; exit 1; }
    tools+=(muralo-before)
    mines+=(muralo-before)
fi
is_muralo() { case $1 in muralo*) return 0 ;; *) return 1 ;; esac }
command_of() { # command_of TOOL PICTURE: sets cmd to the tool's command line
    case $1 in
    muralo) cmd=(env MURALO_QUIT_AFTER_START=1 "$build/muralo" "$2" style=auto) ;;
    muralo-bare) cmd=(env MURALO_QUIT_AFTER_START=1 "$work/bare/muralo" "$2" style=auto) ;;
    muralo-before) cmd=(env MURALO_QUIT_AFTER_START=1 "$BASELINE/muralo" "$2" style=auto) ;;
    xwallpaper) cmd=(xwallpaper --zoom "$2") ;;
    feh) cmd=(feh --no-fehbg --bg-fill "$2") ;;
    esac
}

# Whether a warm-up run of TOOL set PICTURE. muralo's exit status alone does not say that it decoded
# the picture, so its output file must be there and not of one colour.
sets() {
    command_of "$1" "$2"
    if ! is_muralo "$1"; then
        "${cmd[@]}" >/dev/null 2>&1
        return
    fi
    rm -f "$MURALO_HOME/Wallpaper.bmp"
    "${cmd[@]}" >/dev/null 2>&1 && [ -f "$MURALO_HOME/Wallpaper.bmp" ] &&
        awk -v d="$(identify -format '%[fx:standard_deviation]' "$MURALO_HOME/Wallpaper.bmp" 2>/dev/null)" \
            'BEGIN { exit !(d > 0.01) }'
}

ms_of() { awk -v n="$1" -v hz="$2" 'BEGIN { printf "%.0f", n * 1000 / hz }'; }

# CPU ticks (user + system) the process PID has used so far.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

# profile PICTURE: PROFILE_RUNS (default 3) perf-recorded muralo runs; each sample goes to the phase the
# innermost frame that names one says. Prints the mean per run.
profile() {
    local hz=1000 n=${PROFILE_RUNS:-3} before after i
    command_of muralo "$1"
    before=$(cpu_ticks "$XVFB_PID")
    for i in $(seq "$n"); do
        perf record -q -F "$hz" --call-graph dwarf,32768 -o "$work/perf.$i" -- "${cmd[@]}" >/dev/null 2>&1 || {
            echo "  (perf record failed; no profile)"
            return 0
        }
    done
    after=$(cpu_ticks "$XVFB_PID")
    echo "  profile of muralo (CPU ms per run, mean of $n runs at $hz Hz; every thread):"
    for i in $(seq "$n"); do perf script -i "$work/perf.$i" -F tid,ip,sym,dso 2>/dev/null; done | awk -v hz="$hz" -v runs="$n" '
        # Innermost first: the first frame that names a phase decides. Decoders without unwind
        # tables cut the stack short, so their libraries name the phase on their own.
        function phase(f) {
            if (f ~ /codec::.*Write|muralo::SaveImage|muralo::AtomicFile|PrepareWallpaper.*lambda/) return "encode Wallpaper.bmp"
            if (f ~ /Wallpaper::Apply|\/libxcb[^\/]*\)$|\/libX11[^\/]*\)$/) return "hand-over to the X server"
            if (f ~ /Avx2|Sse[0-9]|ScaleInto|BuildAxis|RenderPlacement|TCommandQueue::Execute|DominantColor|GetSettedColor/) return "scale and place"
            if (f ~ /muralo::LoadImage|muralo::codec::.*(Decode|Read)|QImageReader|QImageIOHandler|heif_/) return "decode"
            if (f ~ /\/lib(jpeg|png|z|webp|sharpyuv|tiff|heif|de265|dav1d|aom|gif|qwebp|qtiff|qgif)[^\/]*\)$/) return "decode"
            return ""
        }
        function count() { if (n) { t[p == "" ? "start-up, exit and the rest" : p]++; total++ } n = 0; p = "" }
        NF == 0 { count(); next }
        n == 0 { n = 1; next } # the thread id line
        { if (p == "") p = phase($0); n++ }
        END {
            count()
            for (k in t) printf "    %-30s %6.0f ms %5.1f%%\n", k, t[k] * 1000 / hz / runs, 100 * t[k] / total
            printf "    %-30s %6.0f ms\n", "total", total * 1000 / hz / runs
        }' | sort -k1,1 -s
    printf '    %-30s %6s ms (its own process, not in the total)\n' "X server during a run" \
        "$(ms_of $(((after - before) / n)) "$(getconf CLK_TCK)")"
    echo "  libraries (share of the first run's samples):"
    perf report -i "$work/perf.1" --no-children --sort dso --stdio 2>/dev/null |
        awk '/^ *[0-9.]+%/ && n < 8 { printf "    %7s  %s\n", $1, $2; n++ }'
}

# without_bus PICTURE: one run of each muralo with no session bus address at all; a bus that D-Bus's
# autolaunch started for it writes its address below HOME, and is ended here.
without_bus() {
    local k t buses=$HOME/.dbus/session-bus f pid launched
    command -v dbus-launch >/dev/null 2>&1 || { echo "  (no dbus-launch: nothing would autolaunch a bus)"; return 0; }
    echo "  without a session bus address (one run each):"
    for k in "${mines[@]}"; do
        rm -rf "$buses"
        command_of "$k" "$1"
        t=$(time_ms env -u DBUS_SESSION_BUS_ADDRESS "${cmd[@]}")
        launched=0
        for f in "$buses"/*; do
            [ -f "$f" ] || continue
            launched=$((launched + 1))
            pid=$(sed -n 's/^DBUS_SESSION_BUS_PID=//p' "$f")
            [ -n "$pid" ] && kill "$pid" 2>/dev/null
        done
        printf '    %-14s %9.1f ms, session buses launched: %d\n' "$k" "$t" "$launched"
    done
}

for pic in "${pictures[@]}"; do
    name=$(basename "$pic")
    rm -f "$work"/t.* "$work"/m.*
    # Warm up, and leave out a tool that cannot set this picture.
    can=()
    for k in "${tools[@]}"; do
        if sets "$k" "$pic"; then can+=("$k"); else echo "  ($k cannot set $name)"; fi
    done
    for i in $(seq "$runs"); do
        # Rotate the starting point so no tool always runs first.
        for j in $(seq 0 $((${#can[@]} - 1))); do
            k=${can[$(((i + j) % ${#can[@]}))]}
            command_of "$k" "$pic"
            time_ms "${cmd[@]}" >>"$work/t.$k"
        done
    done
    echo "== $name ($(identify -format '%wx%h' "$pic" 2>/dev/null), $(($(stat -L -c %s "$pic") / 1048576)) MiB) on $size, style=auto / --zoom / --bg-fill (median of $runs runs; peak RSS)"
    for k in "${can[@]}"; do
        command_of "$k" "$pic"
        peak_kb "${cmd[@]}" >"$work/m.$k" || echo 0 >"$work/m.$k"
        printf '  %-12s %9.1f ms %8.1f MiB\n' "$k" "$(median <"$work/t.$k")" "$(awk '{ print $1 / 1024 }' "$work/m.$k")"
    done
    best=
    for k in "${can[@]}"; do
        is_muralo "$k" && continue
        m=$(median <"$work/t.$k")
        if [ -z "$best" ] || awk -v a="$m" -v b="$(median <"$work/t.$best")" 'BEGIN { exit !(a < b) }'; then best=$k; fi
    done
    for k in "${mines[@]}"; do
        if [ ! -f "$work/t.$k" ] || [ -z "$best" ]; then continue; fi
        awk -v m="$(median <"$work/t.$k")" -v b="$(median <"$work/t.$best")" -v mm="$(cat "$work/m.$k")" \
            -v bm="$(cat "$work/m.$best")" -v peer="$best" -v k="$k" 'BEGIN {
                printf "  ratio %s / faster peer (%s): time %.2f (target <= 1.0), memory %.2f\n", k, peer, m / b, (bm > 0) ? mm / bm : 0 }'
    done
    [ "${NOBUS:-1}" = 0 ] || without_bus "$pic"
    if [ -f "$work/t.muralo" ] && [ "${PROFILE:-1}" != 0 ] && command -v perf >/dev/null 2>&1; then profile "$pic"; fi
done
