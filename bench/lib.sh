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
