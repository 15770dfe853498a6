#!/usr/bin/env bash
# Benchmark of the server, not a test. Kitbay and nginx (when installed) take
# turns, several rounds each, on the same files: downloads through
# /api/download of catalogued files, uploads through /api/upload_installer
# (nginx: PUT), /api/info against nginx's 200-byte file with and without a
# default route, and /api/info latency during downloads. Then Kitbay alone:
# memory under large refused bodies, a 4 GiB upload, a viewer's read of a
# 4 GiB file and a flood of failed logins, the CPU of a login, a log page and
# the worst 1 MiB JSON body, /api/info latency while such bodies arrive, and
# a 2 MB save while accounts are added. Everything runs in a private network namespace (port 5823 of the
# machine stays free for other work) and a scratch folder that is removed at
# the end; no real installation's data is read or written.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

usage() {
    echo "usage: bench/run.sh [--with-nginx] [--rounds N] [--seconds S] [--quick]"
    echo "  --with-nginx  install nginx when missing (it is compared whenever it is installed)"
    echo "  --rounds N    rounds of each server, taking turns (default 3); figures are medians"
    echo "  --seconds S   length of each wrk run (default 10)"
    echo "  --quick       a check of the script: one round, small files, 2-second wrk runs, no 4 GiB upload"
}

with_nginx=0
rounds=3
seconds=10
quick=0
in_namespace=0
args=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
        --with-nginx) with_nginx=1 ;;
        --rounds) rounds=${2:?}; shift ;;
        --seconds) seconds=${2:?}; shift ;;
        --quick) quick=1 ;;
        --in-namespace) in_namespace=1 ;;  # set by the script itself
        -h | --help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
    shift
done

readonly port=5823
readonly admin_password=Bench-Admin-2026
readonly parallel=8
readonly mib=1048576
if [ "$quick" = 1 ]; then
    rounds=1
    seconds=2
    readonly downloads_per_round=2 uploads_per_round=1 big_size=$((256 * mib)) part_size=$((64 * mib))
else
    readonly downloads_per_round=3 uploads_per_round=2 big_size=$((1024 * mib)) part_size=$((256 * mib))
fi
readonly big_mib=$((big_size / mib)) part_mib=$((part_size / mib))

fail() { echo "bench: $*" >&2; exit 1; }

nginx_program() { command -v nginx || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; } || true; }

# --- outside the namespace: tools, program, then the rest inside one ---------

if [ "$in_namespace" = 0 ]; then
    tools=()
    command -v curl >/dev/null || tools+=(curl)
    command -v wrk >/dev/null || tools+=(wrk)
    command -v ip >/dev/null || tools+=(iproute2)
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

    build_program
    # Loopback only, where the default route can come and go.
    run_in_namespace "${args[@]}"
fi

ip link set lo up
with_route() { ip route replace default dev lo; }
without_route() { ip route del default 2>/dev/null || true; }
with_route

nginx=$(nginx_program)

# --- scratch folder and clean-up ---------------------------------------------

make_scratch kitbay-bench

app=$scratch/app
files=$scratch/files
results=$scratch/results
mkdir -p "$app/resources" "$app/data" "$files" "$scratch/bin"
: >"$results"
record() { echo "$1=$2" >>"$results"; }

# A browser opener that opens nothing.
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"

say "making the files: $big_mib MiB of random bytes, its first $part_mib MiB, 200 bytes"
head -c "$big_size" /dev/urandom >"$files/page-big.bin"
head -c "$part_size" "$files/page-big.bin" >"$files/page-part.bin"
head -c 200 "$files/page-big.bin" | base64 -w0 | head -c 200 >"$files/small.txt"
cat "$files"/*.bin >/dev/null  # into the page cache, for both servers alike
cp build/linux/kitbay "$scratch/kitbay"
cp resources/kitbay.html "$app/resources/kitbay.html"

# A program whose icon is as large as Kitbay reads one (4 MB): the kind of
# file that made a copy of its icon per connection costly.
say "making a program with a 4 MB icon"
python3 - "$scratch/big.ico" <<'PY'
import os, struct, sys
image = b"\x89PNG\r\n\x1a\n" + os.urandom(4_000_000 - 8)
with open(sys.argv[1], "wb") as out:
    out.write(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(image), 22) + image)
PY
printf '1 ICON "%s"\n' "$scratch/big.ico" >"$scratch/big.rc"
x86_64-w64-mingw32-windres "$scratch/big.rc" -o "$scratch/big.res.o"
x86_64-w64-mingw32-gcc-posix -nostdlib -e entry -s tests/fixtures/pe/entry.c "$scratch/big.res.o" -o "$files/icon-program.exe"

# Kitbay's data folder as each of its runs starts: a full operation log, a
# year of its archive (100,000 entries), and
# the two pages catalogued (downloads are served only for catalogued paths).
python3 bench/make_log.py "$scratch/operation_logs.json" --entries 2000 --archive "$scratch/logs" --archive-entries 100000
# And for the archive alone: a year of 1,000,000 entries.
python3 bench/make_log.py "$scratch/unused.json" --entries 1 --archive "$scratch/logs-1m" --archive-entries 1000000
python3 - "$scratch/app_data.json" "$files" <<'PY'
import json, sys
catalogue, files = sys.argv[1], sys.argv[2]
software = [{"id": f"s{n}", "name": name, "filePath": f"{files}/{name}.bin"}
            for n, name in enumerate(["page-big", "page-part"])]
software.append({"id": "s2", "name": "icon-program", "filePath": f"{files}/icon-program.exe"})
software.append({"id": "s3", "name": "small", "filePath": f"{files}/small.txt"})
# An office's catalogue of 5,000 installers, as the page saves it; their files
# are not there, so no facts are computed for them.
categories = [{"id": f"c{n}", "name": f"分类 {n}"} for n in range(12)]
for n in range(4, 5000):
    software.append({"id": f"s{1765000000000 + n}", "categoryId": f"c{n % 12}", "name": f"办公软件 {n}",
                     "version": f"{n % 9}.{n % 7}.{n}", "filePath": f"{files}/catalogued/软件-{n:04d}-setup.exe",
                     "fileSize": 1048576 * (n % 300), "fileType": "exe", "addedDate": "2026-12-01",
                     "remark": "安装前请关闭杀毒软件" if n % 3 == 0 else ""})
with open(catalogue, "w") as out:
    json.dump({"categories": categories, "software": software}, out, ensure_ascii=False, indent=2)
PY

# The candidate JSON bodies: the JSON parser's own set when it is there.
mkdir -p "$scratch/json"
if [ -f bench/worst_json_bodies.py ]; then
    python3 bench/worst_json_bodies.py write "$scratch/json" >/dev/null
else
    python3 bench/client.py --port "$port" json-bodies --dir "$scratch/json"
fi

# --- measuring ---------------------------------------------------------------

cpu_seconds() {  # user + system time of every thread of a process
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.4f", s / 1e9 }'
}

peak_rss_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo ended; }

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

# The big file a few times: median MB/s and the server's CPU seconds per GiB.
single_downloads() {
    local name=$1 url=$2 pid=$3 cpu_before i
    cpu_before=$(cpu_seconds "$pid")
    for ((i = 0; i < downloads_per_round; i++)); do download "$url" "$big_size"; done >"$scratch/speeds"
    record "${name}_dl_mbs" "$(median <"$scratch/speeds" | awk '{ print $1 / 1e6 }')"
    record "${name}_dl_cpu" "$(awk -v a="$cpu_before" -v b="$(cpu_seconds "$pid")" -v n="$downloads_per_round" \
        -v s="$big_size" 'BEGIN { print (b - a) / n / (s / 1073741824) }')"
}

# `parallel` downloads of the part file at once: total MB/s.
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

# wrk's answers per second and 99th percentile latency in ms; more of wrk's
# options may follow the URL (-c32, -H "Cookie: ...").
answer_rate() {
    local name=$1 url=$2 output
    shift 2
    output=$(wrk -t2 -c16 -d"${seconds}s" --latency "$@" "$url")
    if grep -q "Non-2xx" <<<"$output"; then fail "$url: $(grep Non-2xx <<<"$output")"; fi
    record "${name}_rps" "$(awk '/^Requests\/sec:/ { print $2 }' <<<"$output")"
    record "${name}_p99" "$(awk '$1 == "99%" {
        v = $2 + 0; u = $2; sub(/^[0-9.]+/, "", u)
        print (u == "us") ? v / 1000 : (u == "s") ? v * 1000 : v }' <<<"$output")"
}

# answer_rate while `parallel` clients download the part file over and over.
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

# `uploads_per_round` uploads of the big file: median MB/s and mean server CPU
# seconds per GiB. Each stored copy is removed (by `remove`, given the stored
# path) before the next, so the disk holds one at a time.
uploads() {
    local name=$1 pid=$2 remove=$3 i answer
    : >"$scratch/upload-speeds"
    : >"$scratch/upload-cpu"
    for ((i = 0; i < uploads_per_round; i++)); do
        # An upload that fails ends the script here (the assignment fails with it).
        answer=$(python3 bench/client.py --port "$port_now" upload --pid "$pid" --file "$files/page-big.bin" \
            "${upload_args[@]}" --name "bench-$i.exe" --path "$(upload_path "$i")")
        set -- $answer
        echo "$1" >>"$scratch/upload-speeds"
        echo "$2" >>"$scratch/upload-cpu"
        "$remove" "$3" "$i"
    done
    record "${name}_up_mbs" "$(median <"$scratch/upload-speeds")"
    record "${name}_up_cpu" "$(awk '{ s += $1 } END { print s / NR }' "$scratch/upload-cpu")"
}

# The stored copy must be where the answer says, of the whole size.
remove_stored() {
    [ -f "$1" ] && [ "$(stat -c %s "$1")" -ge "$big_size" ] || fail "the upload stored $(stat -c %s "$1") bytes at $1"
    rm -f "$1"
}

# --- Kitbay ------------------------------------------------------------------

base=http://127.0.0.1:$port

# A fresh data folder and the program started in it; extra arguments go before
# the program (a resource limit).
start_kitbay() {
    rm -rf "$app/data" "$app/kitbay"
    mkdir -p "$app/data"
    cp "$scratch/operation_logs.json" "$scratch/app_data.json" "$app/data/"
    cp -r "${kitbay_logs:-$scratch/logs}" "$app/data/logs"
    cp "$scratch/kitbay" "$app/kitbay"
    (cd "$app" && exec env PATH="$scratch/bin:$PATH" KITBAY_ADMIN_PASSWORD="$admin_password" "$@" ./kitbay \
        </dev/null >"$scratch/kitbay.out" 2>&1) &
    kitbay_pid=$!
    started+=("$kitbay_pid")
    wait_for_answer "$base/api/info" "$kitbay_pid" "$scratch/kitbay.out"
    curl -s -c "$scratch/cookies" -H 'Content-Type: application/json' \
        -d "{\"username\": \"admin\", \"password\": \"$admin_password\"}" "$base/api/login" >/dev/null
    session=(-b "$scratch/cookies")
    # A fresh data folder has no facts yet: the catalogued files are digested
    # at start, as on a real server's first start only. Measured from then on.
    local path
    for path in "$files/page-big.bin" "$files/page-part.bin"; do
        until curl -s "${session[@]}" "$base/api/installer_facts?path=$path" | grep -q sha256; do sleep 0.1; done
    done
}

# `parallel` ranges of the part file from its second byte at once, as a
# download that continues one already logged (no entry written): total MB/s.
parallel_ranges() {
    local name=$1 url=$2 start pids=() pid
    start=$(now)
    for ((i = 0; i < parallel; i++)); do
        curl -s "${session[@]}" -r 1- -o /dev/null "$url" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || fail "a parallel range failed"; done
    record "${name}_ranges_mbs" "$(awk -v a="$start" -v b="$(now)" -v n="$parallel" -v s="$((part_size - 1))" \
        'BEGIN { print n * s / 1e6 / (b - a) }')"
}

# The 200-byte file downloaded on 32 connections, each download logged, while
# the benchmark's probe times /api/info.
logged_small_downloads() {
    local name=$1 url=$2 token probe
    token=$(awk '$6 == "session_token" { print $7 }' "$scratch/cookies")
    python3 bench/client.py --port $port latency --seconds "$seconds" >"$scratch/probe" &
    probe=$!
    started+=("$probe")
    answer_rate "$name" "$url" -c32 -H "Cookie: session_token=$token"
    wait "$probe" || true
    forget "$probe"
    set -- $(cat "$scratch/probe")
    record "${name}_info_p99" "$1"
}

# The same downloads as an office makes them: each of the 32 connections asks
# 6 ms after its last answer (about 5,000 a second in all) instead of at once,
# so that the service thread is not kept busy every moment by the load itself.
logged_small_downloads_paced() {
    local name=$1 url=$2 token probe
    token=$(awk '$6 == "session_token" { print $7 }' "$scratch/cookies")
    printf 'function delay()\n  return 6\nend\n' >"$scratch/paced.lua"
    python3 bench/client.py --port $port latency --seconds "$seconds" >"$scratch/probe" &
    probe=$!
    started+=("$probe")
    answer_rate "$name" "$url" -c32 -s "$scratch/paced.lua" -H "Cookie: session_token=$token"
    wait "$probe" || true
    forget "$probe"
    set -- $(cat "$scratch/probe")
    record "${name}_info_p99" "$1"
}

kitbay_round() {
    local r=$1 big_url part_url
    say "round $r, Kitbay"
    start_kitbay
    big_url=$(download_url "$base" "$files/page-big.bin")
    part_url=$(download_url "$base" "$files/page-part.bin")
    without_route
    answer_rate "kb_info_noroute_r$r" "$base/api/info"
    with_route
    answer_rate "kb_info_idle_r$r" "$base/api/info"
    set -- "$r" $(python3 bench/client.py --port $port latency --seconds "$seconds")
    record "kb_info_probe_idle_r${r}_p99" "$2"
    logged_small_downloads "kb_dl_small_r$r" "$(download_url "$base" "$files/small.txt")"
    logged_small_downloads_paced "kb_dl_paced_r$r" "$(download_url "$base" "$files/small.txt")"
    single_downloads "kb_r$r" "$big_url" "$kitbay_pid"
    # The logged downloads and the ranges take turns at going first, as the
    # servers do: the first run after the 1 GiB downloads has come out slower.
    # Ranges that go first follow one logged download, which they continue.
    if ((r % 2)); then
        parallel_downloads "kb_r$r" "$part_url"
        parallel_ranges "kb_r$r" "$part_url"
    else
        download "$part_url" "$part_size" >/dev/null
        parallel_ranges "kb_r$r" "$part_url"
        parallel_downloads "kb_r$r" "$part_url"
    fi
    answer_rate_while_downloading "kb_info_busy_r$r" "$base/api/info" "$part_url"
    port_now=$port
    upload_args=(--password "$admin_password")
    upload_path() { echo /api/upload_installer; }
    uploads "kb_r$r" "$kitbay_pid" remove_stored
    record "hwm_rounds_r$r" "$(peak_rss_kib "$kitbay_pid")"
    stop "$kitbay_pid"
}

# --- nginx -------------------------------------------------------------------

nginx_port=8080
conf=$scratch/nginx
dav=0
if [ -n "$nginx" ]; then
    mkdir -p "$conf/temp"
    # One process, like Kitbay's one service thread; no access log, as Kitbay keeps none for the page.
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
fi

remove_put() { rm -f "$conf/dav/put/bench-$2.bin"; }

nginx_round() {
    local r=$1 url=http://127.0.0.1:$nginx_port
    say "round $r, nginx"
    "$nginx" -p "$conf" -e "$conf/error.log" -c "$conf/nginx.conf" </dev/null >"$scratch/nginx.out" 2>&1 &
    nginx_pid=$!
    started+=("$nginx_pid")
    wait_for_answer "$url/small.txt" "$nginx_pid" "$conf/error.log"
    session=()
    without_route
    answer_rate "ng_small_noroute_r$r" "$url/small.txt"
    with_route
    answer_rate "ng_small_r$r" "$url/small.txt"
    single_downloads "ng_r$r" "$url/page-big.bin" "$nginx_pid"
    parallel_downloads "ng_r$r" "$url/page-part.bin"
    answer_rate_while_downloading "ng_small_busy_r$r" "$url/small.txt" "$url/page-part.bin"
    if [ "$dav" = 1 ]; then
        port_now=$nginx_port
        upload_args=(--put)
        upload_path() { echo "/put/bench-$1.bin"; }
        uploads "ng_r$r" "$nginx_pid" remove_put
    fi
    stop "$nginx_pid"
}

# --- the rounds: the servers take turns, each starting every other round -----

[ -n "$nginx" ] || say "nginx is not installed: its column stays empty (bench/run.sh --with-nginx installs it)"
# nginx with two worker processes: what a second core gives a server that
# can use it, beside the one service thread measured above.
if [ -n "$nginx" ]; then
    # Its workers run as this user, as the one process above does, to read the same files.
    sed -e "s/^master_process off;/master_process on;\nuser $(id -un);/" -e 's/^worker_processes 1;/worker_processes 2;/' \
        -e "s|^pid .*|pid $conf/nginx2.pid;|" "$conf/nginx.conf" >"$conf/nginx2.conf"
fi

nginx2_round() {
    local r=$1 url=http://127.0.0.1:$nginx_port
    say "round $r, nginx with 2 workers"
    "$nginx" -p "$conf" -e "$conf/error.log" -c "$conf/nginx2.conf" </dev/null >"$scratch/nginx.out" 2>&1 &
    nginx_pid=$!
    started+=("$nginx_pid")
    wait_for_answer "$url/small.txt" "$nginx_pid" "$conf/error.log"
    session=()
    answer_rate "ng2_small_r$r" "$url/small.txt" -c32
    parallel_downloads "ng2_r$r" "$url/page-part.bin"
    stop "$nginx_pid"
}

for ((r = 1; r <= rounds; r++)); do
    if [ -n "$nginx" ] && ((r % 2 == 0)); then
        nginx_round "$r"
        nginx2_round "$r"
        kitbay_round "$r"
    else
        kitbay_round "$r"
        if [ -n "$nginx" ]; then
            nginx_round "$r"
            nginx2_round "$r"
        fi
    fi
done
record rounds "$rounds"
record big_mib "$big_mib"
record part_mib "$part_mib"

if [ "$dav" = 0 ]; then
    # Without nginx's PUT, uploads are held against the disk's own write speed.
    say "the disk: writing $big_mib MiB"
    start=$(now)
    cat "$files/page-big.bin" >"$scratch/disk-write.bin"
    record disk_mbs "$(awk -v a="$start" -v b="$(now)" -v s="$big_size" 'BEGIN { print s / 1e6 / (b - a) }')"
    rm -f "$scratch/disk-write.bin"
fi

# --- Kitbay alone ------------------------------------------------------------

# A fault that reads a whole 4 GiB file must not take the machine's memory:
# the process gets 3 GiB of address space, far above what it needs.
say "Kitbay alone: memory, JSON bodies, saves under load, a viewer's read of a 4 GiB file"
start_kitbay prlimit --as=$((3 * 1024 * mib))
record hwm_start "$(peak_rss_kib "$kitbay_pid")"

say "Kitbay: $parallel anonymous 63 MiB login bodies, Content-Length, then chunked"
record status_length "$(python3 bench/client.py --port $port bodies --count $parallel)"
record hwm_length "$(peak_rss_kib "$kitbay_pid")"
record status_chunked "$(python3 bench/client.py --port $port bodies --count $parallel --chunked)"
record hwm_chunked "$(peak_rss_kib "$kitbay_pid")"

say "Kitbay: logins, log pages at a full log, archive searches over 100,000 entries"
set -- $(python3 bench/client.py --port $port accounts --pid "$kitbay_pid" --password "$admin_password")
record login_cpu "$1"
record login_wall "$2"
record logs_cpu "$3"
record logs_wall "$4"
record archive_cpu "$5"
record archive_wall "$6"

say "Kitbay: failed logins with names as long as a login body holds, from 182 addresses until each is blocked"
record status_flood "$(python3 bench/client.py --port $port login-flood)"
record hwm_flood "$(peak_rss_kib "$kitbay_pid")"
record flood_log_kib "$(($(stat -c %s "$app/data/operation_logs.json") / 1024))"

# A login takes a few KiB: the 1 MiB bodies come from a signed-in user.
say "Kitbay: the worst 1 MiB JSON body, then /api/info while it arrives back to back"
# Latency by the benchmark's own probe: wrk leaves out the requests still
# waiting when it stops, and so misses a stall of seconds.
info_latency() {
    set -- "$1" $(python3 bench/client.py --port $port latency --seconds "$seconds")
    record "${1}_p99" "$2"
    record "${1}_max" "$3"
    record "${1}_answers" "$4"
}
info_latency kb_info_quiet
set -- $(python3 bench/client.py --port $port json-cost --pid "$kitbay_pid" --dir "$scratch/json" \
    --path /api/change_password --password "$admin_password")
record json_worst_ms "$1"
record json_worst_body "$(basename "$2" .json)"
worst_body=$2
rm -f "$scratch/stop-posts"
python3 bench/client.py --port $port post-loop --file "$worst_body" --stop-file "$scratch/stop-posts" \
    --path /api/change_password --password "$admin_password" \
    >"$scratch/posts" &
poster=$!
started+=("$poster")
sleep 0.5
info_latency kb_info_json
touch "$scratch/stop-posts"
wait "$poster" || true
forget "$poster"
record json_posts "$(cat "$scratch/posts")"
record hwm_json "$(peak_rss_kib "$kitbay_pid")"

say "Kitbay: 2 MB saves while two clients add accounts back to back"
set -- $(python3 bench/client.py --port $port save-under-load --password "$admin_password")
record save_wall "$1"
record save_wall_max "$2"
record save_accounts "$3"

if [ "$quick" = 0 ]; then
    say "Kitbay: one upload of 4 GiB"
    answer=$(python3 bench/client.py --port $port upload --pid "$kitbay_pid" --file "$files/page-big.bin" \
        --times 4 --password "$admin_password" --name bench-4g.exe)
    set -- $answer
    remove_stored "$3"
    record kb_up4_mbs "$1"
    record hwm_upload_4g "$(peak_rss_kib "$kitbay_pid")"

    say "Kitbay: the same 4 GiB by the resumable way, in PATCHes of 64 MiB"
    answer=$(python3 bench/client.py --port $port resumable --pid "$kitbay_pid" --file "$files/page-big.bin" \
        --times 4 --password "$admin_password" --name bench-tus-4g.exe)
    set -- $answer
    remove_stored "$3"
    record kb_tus4_mbs "$1"
    record kb_tus4_cpu "$2"
    record hwm_tus_4g "$(peak_rss_kib "$kitbay_pid")"

    say "Kitbay: 8 administrators, each with a resumable upload of 4 GiB under way"
    record hwm_tus_8 "$(python3 bench/client.py --port $port resumable-many --pid "$kitbay_pid" \
        --file "$files/page-big.bin" --password "$admin_password")"
fi

stop "$kitbay_pid"

# A process of its own, so that its peak memory is this read's.
say "Kitbay: a viewer's /api/read_local of a 4 GiB file in uploads/"
start_kitbay prlimit --as=$((3 * 1024 * mib))
mkdir -p "$app/data/uploads"
truncate -s 4G "$app/data/uploads/big.zip"
read_wall=- read_outcome="no answer"
read -r read_wall read_outcome < <(python3 bench/client.py --port $port read-local --password "$admin_password" \
    --filename uploads/big.zip) || true
record read_local_wall "$read_wall"
record read_local_answer "$read_outcome"
record hwm_read_local "$(peak_rss_kib "$kitbay_pid")"
stop "$kitbay_pid"

# A process of its own too, so that its peak memory is the facts' own.
say "Kitbay: the facts of the 1 GiB file computed again, then of a scan of 10,000 files"
start_kitbay prlimit --as=$((3 * 1024 * mib))
set -- $(python3 bench/client.py --port $port facts-one --pid "$kitbay_pid" --password "$admin_password" \
    --path "$files/page-big.bin")
record facts_one_mbs "$1"
record facts_one_cpu "$2"
# 10,000 installers of 100 KiB each, cut from the big file (in the page cache).
scan_dir=$scratch/scan
mkdir -p "$scan_dir"
head -c $((10000 * 102400)) "$files/page-big.bin" | split -b 102400 -a 5 -d --additional-suffix=.exe - "$scan_dir/setup-"
set -- $(python3 bench/client.py --port $port facts-scan --password "$admin_password" --folder "$scan_dir" \
    --catalogue "$scratch/app_data.json")
record facts_scan_ms "$1"
record facts_scan_s "$2"
record kb_info_hashing_p99 "$3"
record kb_info_hashing_max "$4"
record icon_in_big_catalogue_ms "$6"
record all_facts_answer_ms "$7"
record hwm_facts "$(peak_rss_kib "$kitbay_pid")"
rm -rf "$scan_dir"
stop "$kitbay_pid"

# Each in a process of its own, so that its peak memory is its own.
say "Kitbay: 100 connections that read nothing ask for a program's 4 MB icon"
start_kitbay prlimit --as=$((3 * 1024 * mib))
set -- $(python3 bench/client.py --port $port icon-flood --pid "$kitbay_pid" --password "$admin_password" \
    --path "$files/icon-program.exe" --count 100 --min-size 4000000)
record icon_flood_rss_before "$1"
record icon_flood_rss "$2"
record icon_flood_whole "$3"
stop "$kitbay_pid"

say "Kitbay: the log's archive at 1,000,000 entries: pages without a filter, an export of half of it"
kitbay_logs=$scratch/logs-1m start_kitbay prlimit --as=$((3 * 1024 * mib))
set -- $(python3 bench/client.py --port $port archive-pages --password "$admin_password")
record archive_1m_first_ms "$1"
record archive_1m_page_ms "$2"
record archive_1m_page_max_ms "$3"
stop "$kitbay_pid"
kitbay_logs=$scratch/logs-1m start_kitbay prlimit --as=$((3 * 1024 * mib))
set -- $(python3 bench/client.py --port $port export --pid "$kitbay_pid" --password "$admin_password" \
    --since 2025-07-03)
record export_wall_s "$1"
record export_rss "$2"
record export_rows "$3"
record hwm_export "$(peak_rss_kib "$kitbay_pid")"
stop "$kitbay_pid"

say "Kitbay: the kill -9 storm, 20 kills while 4 clients add accounts"
kill9_out=$(python3 bench/kill9.py "$scratch/kitbay" --rounds 20 || true)
record kill9_answered "$(awk '/ kills, / { print $3 }' <<<"$kill9_out")"
# The count before "lost or damaged": the line names the uploads finished before it.
record kill9_lost "$(awk '/ kills, / { for (i = 2; i <= NF; i++) if ($i == "lost") print $(i - 1) }' <<<"$kill9_out")"
# A round with faults is kept in the output, so that a failing row can be understood.
grep -v ' 0 faults$' <<<"$kill9_out" >&2 || true

echo
echo "Kitbay benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $rounds round(s) of each server"
python3 bench/report.py "$results"
