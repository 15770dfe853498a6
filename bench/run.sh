#!/usr/bin/env bash
# Benchmark of the server, not a test: download speed and CPU through
# /api/download of catalogued files, upload speed and CPU through
# /api/upload_installer, memory under large refused bodies, a 4 GiB upload and
# downloads, /api/info latency, and the CPU of a login and a log page, beside
# nginx serving the same files (and taking the same upload by PUT) when it is
# installed. Everything runs in a scratch folder that is removed at the end;
# no real installation's data is read or written.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: bench/run.sh [--with-nginx]"
    echo "  --with-nginx  install nginx when missing (it is compared whenever it is installed)"
}

with_nginx=0
for arg in "$@"; do
    case "$arg" in
        --with-nginx) with_nginx=1 ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done

readonly port=5823
readonly admin_password=Bench-Admin-2026
readonly runs=5
readonly upload_runs=3
readonly parallel=8
readonly mib=1048576
readonly big_size=$((1024 * mib))
readonly part_size=$((256 * mib))

say() { echo "== $*" >&2; }
fail() { echo "bench: $*" >&2; exit 1; }

# --- tools and program -------------------------------------------------------

nginx_program() { command -v nginx || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; } || true; }

tools=()
command -v curl >/dev/null || tools+=(curl)
command -v wrk >/dev/null || tools+=(wrk)
if [ ${#tools[@]} -gt 0 ]; then scripts/install-deps.sh "${tools[@]}"; fi
if [ "$with_nginx" = 1 ] && [ -z "$(nginx_program)" ]; then
    # The package must not start the system's own nginx: a policy that refuses
    # every service start, only for the time of the install.
    policy=/usr/sbin/policy-rc.d
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    made_policy=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo_cmd tee "$policy" >/dev/null
        $sudo_cmd chmod +x "$policy"
        made_policy=1
    fi
    installed=0
    scripts/install-deps.sh nginx || installed=$?
    if [ "$made_policy" = 1 ]; then $sudo_cmd rm -f "$policy"; fi
    [ "$installed" = 0 ] || exit "$installed"
fi
nginx=$(nginx_program)

say "building the Linux program"
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/linux -j2 --target kitbay >/dev/null

# --- scratch folder and clean-up ---------------------------------------------

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kitbay-bench.XXXXXX")
started=()
cleanup() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

app=$scratch/app
files=$scratch/files
results=$scratch/results
mkdir -p "$app/resources" "$app/data" "$files" "$scratch/bin"
: >"$results"
record() { echo "$1=$2" >>"$results"; }

# A browser opener that opens nothing.
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"

say "making the files: 1 GiB of random bytes, its first 256 MiB, 200 bytes"
head -c "$big_size" /dev/urandom >"$files/page-1g.bin"
head -c "$part_size" "$files/page-1g.bin" >"$files/page-256m.bin"
head -c 200 "$files/page-1g.bin" | base64 -w0 | head -c 200 >"$files/small.txt"
cat "$files"/*.bin >/dev/null  # into the page cache, for both servers alike
python3 bench/make_log.py "$app/data/operation_logs.json" --entries 2000
cp build/linux/kitbay "$app/kitbay"
cp resources/kitbay.html "$app/resources/kitbay.html"
# Downloads are served only for catalogued paths: the two pages are entries.
python3 - "$app/data/app_data.json" "$files" <<'PY'
import json, sys
catalogue, files = sys.argv[1], sys.argv[2]
software = [{"id": f"s{n}", "name": name, "filePath": f"{files}/{name}.bin"}
            for n, name in enumerate(["page-1g", "page-256m"])]
with open(catalogue, "w") as out:
    json.dump({"categories": [], "software": software}, out)
PY

# --- measuring ---------------------------------------------------------------

cpu_seconds() {  # user + system time of a process
    sed 's/.*) //' "/proc/$1/stat" | awk -v hz="$(getconf CLK_TCK)" '{ printf "%.4f", ($12 + $13) / hz }'
}

peak_rss_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

now() { date +%s.%N; }

# What curl sends to be let in: Kitbay's session cookie, nothing for nginx.
session=()

# The download URL of a catalogued file.
download_url() { echo "$1/api/download?path=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$2")"; }

# One whole download to nowhere; prints its bytes per second.
download() {
    local url=$1 size=$2 answer
    answer=$(curl -s "${session[@]}" -o /dev/null -w '%{http_code} %{size_download} %{speed_download}' "$url")
    set -- $answer
    [ "$1" = 200 ] && [ "$2" = "$size" ] || fail "$url answered $1 with $2 of $size bytes"
    echo "$3"
}

# The 1 GiB file `runs` times: median MB/s and the server's CPU seconds per GiB.
single_downloads() {
    local name=$1 url=$2 pid=$3 cpu_before i
    cpu_before=$(cpu_seconds "$pid")
    for ((i = 0; i < runs; i++)); do download "$url" "$big_size"; done >"$scratch/speeds"
    record "${name}_dl_mbs" "$(median <"$scratch/speeds" | awk '{ print $1 / 1e6 }')"
    record "${name}_dl_cpu" "$(awk -v a="$cpu_before" -v b="$(cpu_seconds "$pid")" -v n="$runs" \
        'BEGIN { print (b - a) / n }')"
}

# `parallel` downloads of the 256 MiB file at once: total MB/s.
parallel_downloads() {
    local name=$1 url=$2 start pids=() pid
    start=$(now)
    for ((i = 0; i < parallel; i++)); do
        download "$url" "$part_size" >/dev/null &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || fail "a parallel download failed"; done
    record "${name}_par_mbs" "$(awk -v a="$start" -v b="$(now)" -v n="$parallel" -v s="$part_size" \
        'BEGIN { print n * s / 1e6 / (b - a) }')"
}

# wrk's answers per second and 99th percentile latency in ms.
answer_rate() {
    local name=$1 url=$2 output
    output=$(wrk -t2 -c16 -d10s --latency "$url")
    if grep -q "Non-2xx" <<<"$output"; then fail "$url: $(grep Non-2xx <<<"$output")"; fi
    record "${name}_rps" "$(awk '/^Requests\/sec:/ { print $2 }' <<<"$output")"
    record "${name}_p99" "$(awk '$1 == "99%" {
        v = $2 + 0; u = $2; sub(/^[0-9.]+/, "", u)
        print (u == "us") ? v / 1000 : (u == "s") ? v * 1000 : v }' <<<"$output")"
}

# answer_rate while `parallel` clients download the 256 MiB file over and over.
answer_rate_while_downloading() {
    local name=$1 url=$2 download_url=$3 stop_file=$scratch/stop-downloads workers=() i pid
    rm -f "$stop_file"
    for ((i = 0; i < parallel; i++)); do
        (while [ ! -e "$stop_file" ]; do curl -s "${session[@]}" -o /dev/null "$download_url"; done) &
        workers+=($!)
        started+=($!)
    done
    sleep 0.5  # the downloads under way before the first answer is timed
    answer_rate "$name" "$url"
    touch "$stop_file"
    for pid in "${workers[@]}"; do
        wait "$pid" || true
        forget "$pid"
    done
}

# Waits until the server that `pid` started answers; shows its output when it never does.
wait_for_answer() {
    local url=$1 pid=$2 output=$3 i
    for ((i = 0; i < 100; i++)); do
        curl -s -o /dev/null "$url" && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$output" >&2
    fail "$url did not answer"
}

# A process that has ended leaves the clean-up list, so that clean-up never
# signals a number the system may have given to another process since.
forget() {
    local kept=() p
    for p in "${started[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
    started=("${kept[@]}")
}

stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    forget "$1"
}

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# `upload_runs` uploads of the 1 GiB file: median MB/s and mean server CPU
# seconds per GiB. Each stored copy is removed (by `remove`, given the stored
# path) before the next, so the disk holds one at a time.
uploads() {
    local name=$1 pid=$2 remove=$3 i answer
    : >"$scratch/upload-speeds"
    : >"$scratch/upload-cpu"
    for ((i = 0; i < upload_runs; i++)); do
        # An upload that fails ends the script here (the assignment fails with it).
        answer=$(python3 bench/client.py --port "$port_now" upload --pid "$pid" --file "$files/page-1g.bin" \
            "${upload_args[@]}" --name "bench-$i.exe" --path "$(upload_path "$i")")
        set -- $answer
        echo "$1" >>"$scratch/upload-speeds"
        echo "$2" >>"$scratch/upload-cpu"
        "$remove" "$3" "$i"
    done
    record "${name}_up_mbs" "$(median <"$scratch/upload-speeds")"
    record "${name}_up_cpu" "$(awk '{ s += $1 } END { print s / NR }' "$scratch/upload-cpu")"
}

# --- Kitbay ------------------------------------------------------------------

# The port is fixed, and the program tests of other work use it too.
for ((i = 0; i < 120; i++)); do
    port_taken $port || break
    sleep 1
done
port_taken $port && fail "port $port stays in use"

say "Kitbay: starting"
(cd "$app" && exec env PATH="$scratch/bin:$PATH" KITBAY_ADMIN_PASSWORD="$admin_password" ./kitbay \
    </dev/null >"$scratch/kitbay.out" 2>&1) &
kitbay_pid=$!
started+=("$kitbay_pid")
base=http://127.0.0.1:$port
wait_for_answer "$base/api/info" "$kitbay_pid" "$scratch/kitbay.out"
record hwm_start "$(peak_rss_kib "$kitbay_pid")"
curl -s -c "$scratch/cookies" -H 'Content-Type: application/json' \
    -d "{\"username\": \"admin\", \"password\": \"$admin_password\"}" "$base/api/login" >/dev/null
session=(-b "$scratch/cookies")
big_url=$(download_url "$base" "$files/page-1g.bin")
part_url=$(download_url "$base" "$files/page-256m.bin")

say "Kitbay: $parallel anonymous 63 MiB login bodies, Content-Length, then chunked"
record status_length "$(python3 bench/client.py --port $port bodies --count $parallel)"
record hwm_length "$(peak_rss_kib "$kitbay_pid")"
record status_chunked "$(python3 bench/client.py --port $port bodies --count $parallel --chunked)"
record hwm_chunked "$(peak_rss_kib "$kitbay_pid")"

say "Kitbay: /api/info idle"
answer_rate kb_info_idle "$base/api/info"

say "Kitbay: 1 GiB downloads"
single_downloads kb "$big_url" "$kitbay_pid"
record hwm_single "$(peak_rss_kib "$kitbay_pid")"

say "Kitbay: $parallel parallel 256 MiB downloads"
parallel_downloads kb "$part_url"
record hwm_parallel "$(peak_rss_kib "$kitbay_pid")"

say "Kitbay: /api/info while $parallel downloads run"
answer_rate_while_downloading kb_info_busy "$base/api/info" "$part_url"
record hwm_busy "$(peak_rss_kib "$kitbay_pid")"

# The stored copy must be where the answer says, of the whole size.
remove_stored() {
    [ -f "$1" ] && [ "$(stat -c %s "$1")" -ge "$big_size" ] || fail "the upload stored $(stat -c %s "$1") bytes at $1"
    rm -f "$1"
}
port_now=$port
upload_args=(--password "$admin_password")
upload_path() { echo /api/upload_installer; }

say "Kitbay: $upload_runs uploads of 1 GiB"
uploads kb "$kitbay_pid" remove_stored
record hwm_upload "$(peak_rss_kib "$kitbay_pid")"

say "Kitbay: one upload of 4 GiB"
answer=$(python3 bench/client.py --port $port upload --pid "$kitbay_pid" --file "$files/page-1g.bin" --times 4 \
    --password "$admin_password" --name bench-4g.exe)
set -- $answer
remove_stored "$3"
record kb_up4_mbs "$1"
record hwm_upload_4g "$(peak_rss_kib "$kitbay_pid")"

say "Kitbay: logins and log pages at a full log"
set -- $(python3 bench/client.py --port $port accounts --pid "$kitbay_pid" --password "$admin_password")
record login_cpu "$1"
record login_wall "$2"
record logs_cpu "$3"
record logs_wall "$4"
record hwm_accounts "$(peak_rss_kib "$kitbay_pid")"

stop "$kitbay_pid"

# --- nginx -------------------------------------------------------------------

if [ -n "$nginx" ]; then
    nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    conf=$scratch/nginx
    mkdir -p "$conf/temp"
    # One process, like Kitbay's one service thread; no access log, as Kitbay keeps none for the page.
    dav=0
    if "$nginx" -V 2>&1 | grep -q http_dav_module; then dav=1; fi
    cat >"$conf/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $conf/nginx.pid;
error_log $conf/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    default_type application/octet-stream;
    client_body_temp_path $conf/temp/body;
    proxy_temp_path $conf/temp/proxy;
    fastcgi_temp_path $conf/temp/fastcgi;
    uwsgi_temp_path $conf/temp/uwsgi;
    scgi_temp_path $conf/temp/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $files;
        # Uploads land beside the temporary body, on the same disk as Kitbay's.
        location /put/ {
            root $conf/dav;
            client_max_body_size 0;
            create_full_put_path on;
            $([ "$dav" = 1 ] && echo "dav_methods PUT;")
        }
    }
}
EOF
    say "nginx: starting on port $nginx_port"
    "$nginx" -p "$conf" -e "$conf/error.log" -c "$conf/nginx.conf" </dev/null >"$scratch/nginx.out" 2>&1 &
    nginx_pid=$!
    started+=("$nginx_pid")
    wait_for_answer "http://127.0.0.1:$nginx_port/small.txt" "$nginx_pid" "$conf/error.log"

    say "nginx: 1 GiB downloads, $parallel parallel 256 MiB downloads, the 200-byte file"
    single_downloads ng "http://127.0.0.1:$nginx_port/page-1g.bin" "$nginx_pid"
    parallel_downloads ng "http://127.0.0.1:$nginx_port/page-256m.bin"
    answer_rate ng_small "http://127.0.0.1:$nginx_port/small.txt"
    say "nginx: the 200-byte file while $parallel downloads run"
    answer_rate_while_downloading ng_small_busy "http://127.0.0.1:$nginx_port/small.txt" \
        "http://127.0.0.1:$nginx_port/page-256m.bin"
    if [ "$dav" = 1 ]; then
        say "nginx: $upload_runs PUTs of 1 GiB"
        remove_put() { rm -f "$conf/dav/put/bench-$2.bin"; }
        port_now=$nginx_port
        upload_args=(--put)
        upload_path() { echo "/put/bench-$1.bin"; }
        uploads ng "$nginx_pid" remove_put
    fi
    stop "$nginx_pid"
else
    say "nginx is not installed: its column stays empty (bench/run.sh --with-nginx installs it)"
fi

if ! grep -q '^ng_up_mbs=' "$results"; then
    # Without nginx's PUT, uploads are held against the disk's own write speed.
    say "the disk: writing 1 GiB"
    start=$(now)
    cat "$files/page-1g.bin" >"$scratch/disk-write.bin"
    record disk_mbs "$(awk -v a="$start" -v b="$(now)" -v s="$big_size" 'BEGIN { print s / 1e6 / (b - a) }')"
    rm -f "$scratch/disk-write.bin"
fi

echo
echo "Kitbay benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
python3 bench/report.py "$results"
