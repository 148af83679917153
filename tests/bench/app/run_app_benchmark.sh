#!/usr/bin/env bash
# Start time, resident memory and idle CPU of the application beside a bare JUCE window.
#
#   tests/bench/app/run_app_benchmark.sh [build folder] [runs]
#
# Builds (Release, unless the folder already holds another build) the application with the socket
# bridge, the bare window and the instrument simulator program, then, in one virtual X server,
# runs each program [runs] times (default 5) in a fresh home: the application signed in with a
# test user and connected to the simulator (the 1000 ms poll, the 500 ms log check and the pacer
# all running), the bare window, and the bare window with one label (the framework reads its font
# list at the first text it draws). Prints the median of each figure. The pointer rests in a corner
# of the screen, away from the windows, as on a desktop where the user works elsewhere (tooltips
# are polled for only while the pointer is over the window).
set -euo pipefail
cd "$(dirname "$0")/../../.."

build=${1:-build/bench-app}
runs=${2:-5}
settle_ms=3000
idle_ms=10000

if [ -z "${DISPLAY:-}" ]; then
    # -noreset: the server keeps the pointer where the script puts it between two programs (a
    # server that resets after its last client has gone puts it back in the middle).
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" "$runs"
fi

# Idle means the pointer is elsewhere (needs xdotool); put there again before every program.
park_pointer() { xdotool mousemove 1279 1023; }

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target morlaine_bridge_app bench_bare_window morlaine-instrument-sim >/dev/null

app="$build/tests/bench/app/morlaine_bridge_app"
bare="$build/tests/bench/app/bench_bare_window"
sim="$build/tools/instrument-sim/morlaine-instrument-sim"

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

now_ms() { date +%s%3N; }

run_app() {
    local home out sim_pid
    home=$(mktemp -d)
    mkdir -p "$home/.config/VESKAR/Morlaine Manager"
    printf '{ "instrumentSocketPath": "%s" }\n' "$home/instrument.sock" \
        > "$home/.config/VESKAR/Morlaine Manager/config.json"
    "$sim" --socket "$home/instrument.sock" >/dev/null 2>&1 &
    sim_pid=$!
    sleep 0.3
    HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" --sign-in --wait-connected --measure-idle \
        --spawned-at-ms="$(now_ms)" --settle-ms=$settle_ms --idle-ms=$idle_ms --give-up-ms=60000 2>/dev/null \
        >> "$results/app"
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    rm -rf "$home"
}

run_bare() {
    local file=$1
    shift
    "$bare" "$@" --spawned-at-ms="$(now_ms)" --settle-ms=$settle_ms --idle-ms=$idle_ms 2>/dev/null >> "$results/$file"
}

for _ in $(seq "$runs"); do
    park_pointer
    run_app
    park_pointer
    run_bare bare
    park_pointer
    run_bare bare_text --with-text
done

median() { # file key
    grep "^$2 " "$1" | awk '{print $2}' | sort -g | awk '{a[NR]=$1} END {if (NR == 0) print "-"; else if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'
}

printf '%-34s %12s %12s %12s %12s\n' "program ($runs runs, medians)" "shown_ms" "rss_kb" "peak_rss_kb" "idle_cpu_%"
for f in app bare bare_text; do
    case $f in
        app) name="application, connected to simulator" ;;
        bare) name="bare window" ;;
        bare_text) name="bare window with one label" ;;
    esac
    printf '%-34s %12s %12s %12s %12s\n' "$name" "$(median "$results/$f" shown_ms)" "$(median "$results/$f" rss_kb)" \
        "$(median "$results/$f" peak_rss_kb)" "$(median "$results/$f" idle_cpu_percent)"
done
if grep -q "^gave_up" "$results/app"; then
    echo "note: the application did not connect to the simulator in some runs (gave_up)"
fi
