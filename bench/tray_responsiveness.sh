#!/usr/bin/env bash
# Whether the tray answers while a wallpaper is being made: on a 3840x2160 Xvfb screen with trayer as the
# notification area, the time from a right click on the icon to the menu on screen, idle and while a second start
# hands over a 24-megapixel photograph, and the longest stall of the GUI thread during each change (the program's
# own probe, MURALO_STALL_PROBE: the longest gap between two turns of its event loop). Prints medians and ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
runs=${RUNS:-5}

for tool in trayer xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "tray_responsiveness: $tool is not installed (scripts/bootstrap); skipped"
        exit 0
    fi
done
build_release muralo
photo_pair
work=$(mktemp -d)
trap 'set +e; stop_muralo; stop_tray; stop_xvfb; rm -rf "$work"' EXIT
start_xvfb 3840x2160
start_tray
muralo_home "$work"
export MURALO_STALL_PROBE=1
start_muralo
read -r x y < <(tray_icon_centre)

menu_shown() { xwininfo -root -children | grep -qF '("muralo" "Muralo")'; }

# menu_ms: one right click on the icon; prints the milliseconds until the menu is on screen, then closes it.
menu_ms() {
    local start shown
    start=$EPOCHREALTIME
    xdotool mousemove "$x" "$y" click 3
    for _ in $(seq 2000); do menu_shown && break; sleep 0.002; done
    shown=$EPOCHREALTIME
    menu_shown || { echo "the tray menu never opened" >&2; return 1; }
    xdotool key Escape
    for _ in $(seq 500); do menu_shown || break; sleep 0.01; done
    # A click right after a popup closed may still go to the popup's grab.
    sleep 0.3
    awk -v a="$start" -v b="$shown" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}

changes() { grep -c 'PrepareWallpaper->' "$MURALO_HOME/log.txt" || true; }

menu_ms >/dev/null # the menu's first opening builds its submenus
: >"$work/idle"
for _ in $(seq "$runs"); do menu_ms >>"$work/idle"; sleep 0.2; done

: >"$work/busy"
for i in $(seq $((runs + 1))); do
    if ((i % 2)); then pic=$PHOTO_A; else pic=$PHOTO_B; fi
    before=$(changes)
    "$build/muralo" "$pic" >/dev/null 2>&1 &
    second=$!
    # Into the change: its preparation has begun (the decode of 24 MP takes hundreds of milliseconds).
    for _ in $(seq 1000); do [ "$(changes)" -gt "$before" ] && break; sleep 0.002; done
    t=$(menu_ms)
    # The first change only warms the caches.
    ((i == 1)) || echo "$t" >>"$work/busy"
    wait "$second"
    wait_log_quiet 300
done

idle=$(median <"$work/idle")
busy=$(median <"$work/busy")
grep -o 'GUI stall (change): longest [0-9]*' "$MURALO_HOME/log.txt" | awk '{ print $NF }' | tail -n "$runs" >"$work/stall"
echo "tray menu on a 3840x2160 screen (median of $runs, ms):"
printf '  right click to menu, idle                                 %8.1f   (runs: %s)\n' "$idle" "$(paste -sd' ' "$work/idle")"
printf '  right click to menu, during the change of a 24 MP JPEG    %8.1f   (runs: %s)\n' "$busy" "$(paste -sd' ' "$work/busy")"
awk -v b="$busy" -v i="$idle" 'BEGIN { r = b / i; printf "  ratio during / idle: %.2f (target <= 1.5: %s)\n", r, r <= 1.5 ? "met" : "missed" }'
printf '  longest GUI-thread stall during each change (ms): %s; median %s (target < 16)\n' \
    "$(paste -sd' ' "$work/stall")" "$(median <"$work/stall")"
