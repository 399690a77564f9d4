#!/usr/bin/env bash
# Time from a double click on the tray icon to the new root background on a 3840x2160 Xvfb screen with
# trayer as the notification area: a pool of two 24-megapixel photographs taken one by one, so every
# change decodes. The new background is seen as the PropertyNotify of _XROOTPMAP_ID (xprop -spy). Compared
# with whole runs of xwallpaper --zoom on the same photographs in the same run. Prints medians and the ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
runs=${RUNS:-5}
gap_ms=60 # between the two presses of the double click; xdotool also pauses this long after the last one

for tool in trayer xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "tray_change_latency: $tool is not installed (scripts/bootstrap); skipped"
        exit 0
    fi
done
build_release muralo
photo_pair
work=$(mktemp -d)
spy_pid=
trap 'set +e; kill "${spy_pid:-}" 2>/dev/null; stop_muralo; stop_tray; stop_xvfb; rm -rf "$work"' EXIT
start_xvfb 3840x2160
start_tray
muralo_home "$work"
printf 'Random=0\r\n' >>"$MURALO_HOME/muralo.ini"
printf '%s|0\r\n%s|0\r\n' "$PHOTO_A" "$PHOTO_B" >"$MURALO_HOME/picturelist.lst"
start_muralo
read -r x y < <(tray_icon_centre)

# One line per change of the root background, stamped as it arrives.
stdbuf -oL xprop -root -spy _XROOTPMAP_ID > >(while IFS= read -r _; do echo "$EPOCHREALTIME"; done >"$work/spy") &
spy_pid=$!
for _ in $(seq 100); do [ -s "$work/spy" ] && break; sleep 0.05; done

# tray_change: one double click; prints the milliseconds from its second press to the new background.
tray_change() {
    local before end changed
    before=$(wc -l <"$work/spy")
    xdotool mousemove "$x" "$y" click --repeat 2 --delay "$gap_ms" 1
    end=$EPOCHREALTIME
    for _ in $(seq 1000); do [ "$(wc -l <"$work/spy")" -gt "$before" ] && break; sleep 0.01; done
    changed=$(sed -n "$((before + 1))p" "$work/spy")
    # Past the double-click interval, so the next press starts a new sequence.
    wait_log_quiet 700
    [ -n "$changed" ] || { echo "no new background after a double click" >&2; return 1; }
    awk -v c="$changed" -v e="$end" -v g="$gap_ms" 'BEGIN { printf "%.1f\n", (c - e) * 1000 + g }'
}

have_xwallpaper=$(command -v xwallpaper || true)
tray_change >/dev/null # warm the caches with the first photograph; the pool goes on with the other one
: >"$work/m"
: >"$work/p"
for i in $(seq "$runs"); do
    if ((i % 2)); then pic=$PHOTO_B; else pic=$PHOTO_A; fi
    t=$(tray_change)
    echo "$t" >>"$work/m"
    # Paired with a whole xwallpaper run on the same photograph right after, so both see the same load.
    [ -z "$have_xwallpaper" ] || awk -v a="$t" -v b="$(time_ms xwallpaper --zoom "$pic")" 'BEGIN { printf "%.4f\n", a / b }' >>"$work/p"
done
sets=$(grep -o 'file:[^ ]*' "$MURALO_HOME/log.txt" | sort | uniq -c | awk '{ printf "%s%d x %s", sep, $1, $2; sep = ", " }')

# The same photographs handed over by a second start, which answers once the background is set.
: >"$work/s"
for i in $(seq "$runs"); do
    if ((i % 2)); then pic=$PHOTO_A; else pic=$PHOTO_B; fi
    time_ms "$build/muralo" "$pic" >>"$work/s"
done

m=$(median <"$work/m")
echo "change of a 24 MP JPEG on 3840x2160 (median of $runs, ms):"
printf '  muralo, double click on the tray icon to new background  %8.1f   (runs: %s)\n' "$m" "$(paste -sd' ' "$work/m")"
printf '  muralo, second start with the picture, whole run        %8.1f\n' "$(median <"$work/s")"
echo "  (pictures set by muralo: $sets)"

if [ -z "$have_xwallpaper" ]; then
    echo "  xwallpaper is not installed: no comparison"
    exit 0
fi
# Whole runs, the two photographs alternating.
if command -v hyperfine >/dev/null 2>&1; then
    hyperfine -N --style none --warmup 1 --runs "$runs" -L pic "$PHOTO_A,$PHOTO_B" 'xwallpaper --zoom {pic}' \
        --export-json "$work/x.json" >/dev/null
    awk '/"times": \[/ { t = 1; next } t && /\]/ { t = 0 } t { gsub(/[ ,]/, ""); printf "%.2f\n", $0 * 1000 }' \
        "$work/x.json" >"$work/x"
    how="hyperfine, $((2 * runs)) runs"
else
    : >"$work/x"
    xwallpaper --zoom "$PHOTO_A"
    for i in $(seq $((2 * runs))); do
        if ((i % 2)); then pic=$PHOTO_A; else pic=$PHOTO_B; fi
        time_ms xwallpaper --zoom "$pic" >>"$work/x"
    done
    how="$((2 * runs)) runs"
fi
xw=$(median <"$work/x")
printf '  xwallpaper --zoom, whole run (%s)%*s %8.1f\n' "$how" $((24 - ${#how})) "" "$xw"
awk -v m="$m" -v x="$xw" -v p="$(median <"$work/p")" 'BEGIN {
    r = m / x
    printf "  ratio muralo tray change / xwallpaper: %.2f (target <= 0.6: %s)\n", r, r <= 0.6 ? "met" : "missed"
    printf "  paired ratio, each change followed by xwallpaper on the same photograph (median): %.2f\n", p }'
