#!/bin/sh
# Where the real client's memory goes in a game on a real map: the client joins the companion
# server under heaptrack for SECONDS (meshing the whole map takes well under that), then prints
# VmHWM, the resident sizes by kind of mapping, the threads by name, and the live allocations
# at the heap's peak by the client call that caused them (the GL driver's included). The VmHWM
# under heaptrack is a little above the plain client's (BM_ClientResidentMemory).
# Usage: bench/client_memory_breakdown.sh [BUILD_DIR] [MAP] [SECONDS]   (needs heaptrack and xvfb-run)
set -eu
build=$(realpath "${1:-build}")
map=$(realpath "${2:-$(dirname "$0")/../../shared/maps/burbs.vxl}")
seconds=${3:-8}
dir=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT
cp -r "$build/run/." "$dir/"
rm -rf "$dir/cache" "$dir/logs"
printf '[client]\r\nvsync = 60\r\nshow_news = 0\r\ngreedy_meshing = 1\r\n' >"$dir/config.ini"
"$build/server/mortarhold-server" --port 0 --map "$map" 2>"$dir/server.log" &
server=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$dir/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$dir/server.log" >&2; exit 1; }
cat >"$dir/run.sh" <<EOF
#!/bin/sh
cd "$dir"
heaptrack -o "$dir/heap" "$build/mortarhold" -tbk://127.0.0.1:$port 2>client.log >/dev/null &
sleep $seconds
pid=\$(pgrep -n -f "^$build/mortarhold -tbk://127.0.0.1:$port")
grep -E "VmHWM|VmRSS|RssAnon|RssFile|Threads" /proc/\$pid/status
awk '/^[0-9a-f]+-[0-9a-f]+ /{n=\$6} /^Rss:/{k=n=="" ? "anonymous (the store, malloc arenas, stacks)" : n=="[heap]" ? "heap" : n ~ /libLLVM|_dri\.so/ ? "GL driver code" : n ~ /\.so/ ? "other libraries" : "other files"; r[k]+=\$2} END{for (k in r) printf "  %-46s %7.1f MB\n", k, r[k]/1024}' /proc/\$pid/smaps
echo "threads by name:"
for t in /proc/\$pid/task/*; do cat \$t/comm; done | sed 's/-[0-9]*\$//' | sort | uniq -c
kill \$pid
wait
EOF
chmod +x "$dir/run.sh"
xvfb-run -a -s "-screen 0 800x600x24" "$dir/run.sh"
echo "live allocations at the heap's peak by where they were made (indented: by the client call"
echo "that led there), the first client line or else the library:"
heaptrack_print -f "$dir/heap.zst" --print-peaks 1 --print-allocators 0 --print-leaks 0 --print-temporary 0 \
    --peak-limit 12 --sub-peak-limit 8 2>/dev/null |
    awk 'function out() { if (h != "") print h "  " (at != "" ? at : lib) }
         /peak memory consumed over/ {out(); h=$1; at=""; lib=""; next}
         /consumed over/ {out(); h="    " $1; at=""; lib=""; next}
         /^ *at \/.*\/(src|server)\// {if (at == "") at=$2; next}
         /^ *in \// {if (lib == "") lib=$2; next}
         END {out()}' |
    awk '{v=$1; u=substr(v, length(v))} u == "M" || (u == "K" && v+0 >= 500)' | head -40
