#!/usr/bin/env bash
# Runs one test program on a virtual X server of its own, so that no other test's window takes
# the keyboard focus, moves the pointer or covers a window while it runs. The server picks a free
# display number itself (-displayfd), so tests started in parallel never race for one. The
# command's exit status is this script's.
set -uo pipefail

fifo=$(mktemp -u "${TMPDIR:-/tmp}/morlaine-x.XXXXXX")
mkfifo -m 600 "$fifo" || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$fifo"' EXIT

number=""
read -r -t 20 number <"$fifo"
rm -f "$fifo"
case "$number" in
    '' | *[!0-9]*)
        echo "run-on-own-x-server: no X server could be started" >&2
        exit 1
        ;;
esac

DISPLAY=":$number" "$@"
