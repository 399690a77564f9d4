# Shared helpers of the comparison scripts: peers, a private X server, timing.

need() { # need PACKAGE [COMMAND]: install a peer tool only when it is missing
    local pkg=$1 cmd=${2:-$1}
    command -v "$cmd" >/dev/null 2>&1 && return 0
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$pkg" >/dev/null 2>&1 ||
        { apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$pkg" >/dev/null; }
}

start_xvfb() { # start_xvfb WxH: sets DISPLAY and XVFB_PID
    local out
    out=$(mktemp)
    Xvfb -displayfd 1 -screen 0 "${1}x24" -nolisten tcp -noreset >"$out" 2>/dev/null &
    XVFB_PID=$!
    for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
    export DISPLAY=":$(head -n1 "$out")"
    rm -f "$out"
}

stop_xvfb() { kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null || true; }

# start_dummy_xorg WxH: Xorg with the dummy driver, whose sixteen outputs (DUMMY0..DUMMY15) behave like
# monitors RandR can switch on, off and between modes; DUMMY0 shows WxH. Sets DISPLAY and XORG_PID. Xorg
# runs without a seat only as root; returns 1 where it cannot start.
start_dummy_xorg() {
    local w=${1%x*} h=${1#*x} dir
    dir=$(mktemp -d)
    cat >"$dir/dummy.conf" <<CONF
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AllowEmptyInput" "true"
EndSection
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 262144
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "${w}x${h}" 300.00 $w $((w + 20)) $((w + 40)) $((w + 60)) $h $((h + 1)) $((h + 2)) $((h + 3))
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "${w}x${h}"
    Virtual $((w * 2)) $h
  EndSubSection
EndSection
CONF
    Xorg -config "$dir/dummy.conf" -logfile "$dir/Xorg.log" -displayfd 1 -noreset -nolisten tcp -sharevts \
        -novtswitch -keeptty >"$dir/display" 2>/dev/null &
    XORG_PID=$!
    for _ in $(seq 200); do [ -s "$dir/display" ] && break; sleep 0.05; done
    [ -s "$dir/display" ] || return 1
    export DISPLAY=":$(head -n1 "$dir/display")"
    xrandr --output DUMMY0 --mode "${w}x${h}" >/dev/null 2>&1 || return 1
}

stop_dummy_xorg() { kill "${XORG_PID:-}" 2>/dev/null; wait "${XORG_PID:-}" 2>/dev/null || true; }

now_ns() { date +%s%N; }

# time_ms CMD...: wall time of one run in milliseconds (fractional)
time_ms() {
    local t0 t1
    t0=$(now_ns)
    "$@" >/dev/null 2>&1
    t1=$(now_ns)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f\n", (b - a) / 1e6 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# peak_kb CMD...: peak resident memory of one run in KiB
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n1; }

# build_release TARGET...: the Release tree of the comparisons ($BUILD, default build-release), configured
# and built under the build lock that keeps two builds from sharing the cores.
build_release() { build_tree build-release OFF "$@"; }

# muralo_home DIR: a private program folder and XDG folders under DIR for a running instance. No change at
# start-up (the last change was today, the next is due in a week), so the first change is the benchmark's.
muralo_home() {
    export MURALO_HOME=$1/home XDG_RUNTIME_DIR=$1/run XDG_CONFIG_HOME=$1/config XDG_DATA_HOME=$1/data HOME=$1
    export MURALO_DESKTOP=x11
    mkdir -p "$MURALO_HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    printf '[main]\r\nfirstLaunch=0\r\nChangeInterval=pEveryWeek\r\nLastChangeDate=%s\r\n' "$(date +%F)" \
        >"$MURALO_HOME/muralo.ini"
}

# start_tray: trayer as the notification area of $DISPLAY; sets TRAYER_PID. Fails when trayer is missing.
start_tray() {
    command -v trayer >/dev/null 2>&1 || return 1
    trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
    TRAYER_PID=$!
    for _ in $(seq 100); do xwininfo -root -tree 2>/dev/null | grep -F '"panel": ("panel" "trayer")' >/dev/null && return 0; sleep 0.05; done
    return 1
}

stop_tray() { kill "${TRAYER_PID:-}" 2>/dev/null || true; wait "${TRAYER_PID:-}" 2>/dev/null || true; }

# tray_icon_centre: "X Y" of the centre of muralo's icon among the children of trayer's panel window.
tray_icon_centre() {
    xwininfo -root -tree | awk '
        /"panel": \("panel" "trayer"\)/ { panel = 1; next }
        panel && /\("muralo" "Muralo"\)/ {
            split($0, f, /[ \t]+/)
            for (i in f) if (f[i] ~ /^[0-9]+x[0-9]+\+/) size = f[i]
            split(size, wh, /[x+]/)
            abs = $NF; sub(/^\+/, "", abs); split(abs, xy, /\+/)
            print int(xy[1] + wh[1] / 2), int(xy[2] + wh[2] / 2); exit
        }'
}

# start_muralo: the instance that stays running (MURALO_PID); returns once its icon sits in the tray and
# its log has been quiet for a second.
start_muralo() {
    "$build/muralo" >/dev/null 2>&1 &
    MURALO_PID=$!
    for _ in $(seq 200); do [ -n "$(tray_icon_centre)" ] && break; sleep 0.05; done
    wait_log_quiet 1000
}

stop_muralo() { kill -TERM "${MURALO_PID:-}" 2>/dev/null || true; wait "${MURALO_PID:-}" 2>/dev/null || true; }

# wait_log_quiet MS: until log.txt has not grown for MS milliseconds.
wait_log_quiet() {
    local log=$MURALO_HOME/log.txt size last quiet=0
    last=$(stat -c %s "$log" 2>/dev/null || echo 0)
    while [ "$quiet" -lt "$1" ]; do
        sleep 0.1
        size=$(stat -c %s "$log" 2>/dev/null || echo 0)
        if [ "$size" = "$last" ]; then quiet=$((quiet + 100)); else quiet=0 last=$size; fi
    done
}

# photo_pair: two different 24-megapixel photographs (PHOTO_A, PHOTO_B), so that each of two alternating
# changes decodes a picture of its own; the second is the first mirrored.
photo_pair() {
    local photos=${PHOTOS:-/tmp/muralo-bench-photos}
    "$root/bench/make_photos.sh" "$photos" >/dev/null
    PHOTO_A=$photos/photo-6000x4000.jpg
    PHOTO_B=${PHOTO_B:-${photos}-mirrored-6000x4000.jpg}
    [ -f "$PHOTO_B" ] || convert "$PHOTO_A" -flop -sampling-factor 2x2 -quality 90 "$PHOTO_B"
}

# browser_folders WORK COUNT: in WORK, big/ with COUNT names of one small picture (hard links: the folder's size
# is in its names, not its bytes) and photos/ with 200 grainy 12-megapixel JPEGs; needs photos made by
# make_photos.sh in $photos.
browser_folders() {
    mkdir -p "$1/big" "$1/photos"
    cp "$photos/photo-800x600.jpg" "$1/big/0.jpg"
    (cd "$1/big" && for i in $(seq 1 $(($2 - 1))); do ln 0.jpg "$i.jpg"; done)
    for i in $(seq -w 1 200); do cp "$photos/photo-4000x3000.jpg" "$1/photos/photo-$i.jpg"; done
}

# build_bench TARGET...: the same for the Release tree with the benchmark drivers ($BUILD, default build-bench).
build_bench() { build_tree build-bench ON "$@"; }

# build_tree DEFAULT_DIR BENCH TARGET...: configures (once) and builds a Release tree under the build lock;
# sets build.
build_tree() {
    local lock=${MURALO_BUILD_LOCK:-/tmp/muralo-build.lock} dir=$1 bench=$2
    shift 2
    build=${BUILD:-$root/$dir}
    [ -f "$build/build.ninja" ] || flock "$lock" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DMURALO_TESTS=OFF -DMURALO_BENCH="$bench" >/dev/null
    flock "$lock" cmake --build "$build" --target "$@" >/dev/null
}
