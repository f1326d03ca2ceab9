#!/bin/sh
# Starts the master list service and the bundled server registered with it, with bots filling
# four players a side, opens the client's server browser on that master in the run directory,
# and stops both when the client exits. Extra arguments go to the server (for example --seed 7,
# --mode tc or --bots 2); MH_PORT picks the game port (default 32887), MH_MASTER_PORT the
# master's (default 32886).
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
port=${MH_PORT:-32887}
master_port=${MH_MASTER_PORT:-32886}
root=$(cd "$build" && pwd)
cd "$root/run"

pids=""
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done; for p in $pids; do wait "$p" 2>/dev/null || true; done' EXIT INT TERM

# Waits until the log holds the text, while the process lives (30 s at most).
wait_for() {
    tries=0
    until grep -q "$3" "$2"; do
        if ! kill -0 "$1" 2>/dev/null; then
            echo "play: $4 did not start:" >&2
            cat "$2" >&2
            exit 1
        fi
        tries=$((tries + 1))
        [ "$tries" -gt 300 ] && { echo "play: $4 is not listening after 30 s" >&2; exit 1; }
        sleep 0.1
    done
}

"$root/master/mortarhold-master" --port "$master_port" > master.log 2>&1 &
master=$!
pids="$master"
wait_for "$master" master.log "master listening on" "the master"

master_url="http://127.0.0.1:$master_port"
# Seven bots and the person make four a side; a later --bots among the arguments wins.
"$root/server/mortarhold-server" --port "$port" --master "$master_url" --bots 8 "$@" > server.log 2>&1 &
server=$!
pids="$server $master"
# The server is ready once the master took its first heartbeat (generating the map takes a moment).
wait_for "$server" server.log "registered with the master" "the server"

# Point the client's browser at this master (the line is added to an older config.ini).
if grep -q '^master_url' config.ini; then
    sed -i "s#^master_url .*#master_url                     = $master_url#" config.ini
else
    sed -i "s#^\[client\]#[client]\nmaster_url                     = $master_url#" config.ini
fi
echo "play: master on $master_url, server on 127.0.0.1:$port (logs in $root/run/master.log, server.log)"
"$root/mortarhold"
