#!/bin/sh
# Starts the bundled server on a generated map, with bots filling four players a side, opens
# the client on it in the run directory, and stops the server when the client exits. Extra
# arguments go to the server (for example --seed 7, --mode tc or --bots 2); MH_PORT picks the
# port (default 32887).
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
port=${MH_PORT:-32887}
root=$(cd "$build" && pwd)
cd "$root/run"

# Seven bots and the person make four a side; a later --bots among the arguments wins.
"$root/server/mortarhold-server" --port "$port" --bots 8 "$@" > server.log 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT INT TERM

# The server is ready once it says it listens (generating the map takes a moment).
tries=0
until grep -q "listening on" server.log; do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "play: the server did not start:" >&2
        cat server.log >&2
        exit 1
    fi
    tries=$((tries + 1))
    [ "$tries" -gt 300 ] && { echo "play: the server is not listening after 30 s" >&2; exit 1; }
    sleep 0.1
done
echo "play: server on 127.0.0.1:$port (log in $root/run/server.log)"
"$root/mortarhold" "-tbk://127.0.0.1:$port"
