#!/bin/sh
# The companion server under combat load: 32 load clients walk, build and dig (50 block
# changes a second in all by default) and throw grenades (about 100 in flight at once);
# prints the load client's report with the server's CPU per second of play.
# Usage: bench/server_combat_load.sh [BUILD_DIR] [SECONDS] [BLOCK_CHANGES_PER_SECOND] [server options...]
# (the server plays the generated map of seed 3 unless the options name a map or a seed)
set -eu
build=${1:-build}
seconds=${2:-20}
changes=${3:-50}
[ $# -gt 3 ] && shift 3 || set --
case " $* " in *" --map "*|*" --seed "*) ;; *) set -- "$@" --seed 3 ;; esac
log=$(mktemp)
trap 'kill "$server" 2>/dev/null || true; rm -f "$log"' EXIT
# Out of grenades a load client changes its gun, dies and must be back at once.
"$build/server/mortarhold-server" --port 0 --respawn 0 "$@" 2>"$log" &
server=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$log" >&2; exit 1; }
"$build/tools/loadclient/mh-loadclient" --port "$port" --clients 32 --seconds "$seconds" --server-pid "$server" \
    --combat --block-changes "$changes"
