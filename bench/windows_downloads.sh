#!/usr/bin/env bash
# Benchmark of kitbay.exe's downloads under Wine, not a test: the 1 GiB file
# downloaded 3 times, 8 parallel downloads of a 256 MiB file, and the peak
# resident memory with 64 downloads at once, for each way of sending files
# (KITBAY_FILE_SENDER=overlapped_reads, as on a client edition, and
# =transmit_file, as on a server), the two taking turns in each round. Runs
# in a private network namespace and a scratch folder removed at the end,
# with a Wine prefix of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-2}
in_namespace=${KITBAY_BENCH_IN_NAMESPACE:-0}
readonly port=5823 admin_password=Bench-Admin-2026 mib=1048576
readonly big_size=$((1024 * mib)) part_size=$((256 * mib)) parallel=8 many=64

say() { echo "== $*" >&2; }
fail() { echo "bench: $*" >&2; exit 1; }

if [ "$in_namespace" != 1 ]; then
    [ -f build/windows/kitbay.exe ] || fail "build kitbay.exe first (scripts/build.sh)"
    command -v curl >/dev/null || fail "curl is missing"
    unshare_flags=-n
    [ "$(id -u)" = 0 ] || unshare_flags=-rn
    exec unshare $unshare_flags env KITBAY_BENCH_IN_NAMESPACE=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

scratch=$(mktemp -d /tmp/kitbay-windows-bench.XXXXXX)
started=()
cleanup() {
    local p
    for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
    WINEPREFIX=$scratch/wine wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

export WINEPREFIX=$scratch/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
say "a fresh Wine prefix (a workstation)"
wineboot -i >/dev/null 2>&1 || true

files=$scratch/files app=$scratch/app
mkdir -p "$files" "$app/data" "$scratch/bin"
head -c "$big_size" /dev/urandom >"$files/big.bin"
head -c "$part_size" /dev/urandom >"$files/part.bin"
cp build/windows/kitbay.exe "$app/"
cp -r build/windows/resources "$app/"
# The program opens the browser at start: nothing to open here.
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"
windows_path() { echo "Z:${1//\//\\}"; }
python3 - "$app/data/app_data.json" "$(windows_path "$files/big.bin")" "$(windows_path "$files/part.bin")" <<'PY'
import json, sys
software = [{"id": f"s{n}", "name": f"f{n}", "filePath": path} for n, path in enumerate(sys.argv[2:])]
json.dump({"categories": [], "software": software}, open(sys.argv[1], "w"))
PY

base=http://127.0.0.1:$port
url_of() { echo "$base/api/download?path=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$(windows_path "$1")")"; }
big_url=$(url_of "$files/big.bin")
part_url=$(url_of "$files/part.bin")
peak_rss_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo ended; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

start_kitbay() {
    (cd "$app" && exec env PATH="$scratch/bin:$PATH" KITBAY_FILE_SENDER="$1" KITBAY_ADMIN_PASSWORD="$admin_password" \
        wine ./kitbay.exe </dev/null >"$scratch/kitbay.out" 2>&1) &
    kitbay_pid=$!
    started+=("$kitbay_pid")
    local i
    for ((i = 0; i < 300; i++)); do
        curl -s -o /dev/null "$base/api/info" && break
        sleep 0.1
    done
    curl -s -c "$scratch/cookies" -H 'Content-Type: application/json' \
        -d "{\"username\": \"admin\", \"password\": \"$admin_password\"}" "$base/api/login" >/dev/null ||
        { cat "$scratch/kitbay.out" >&2; fail "kitbay.exe did not answer"; }
    # The catalogued files are digested at start; measured from then on.
    for path in "$files/big.bin" "$files/part.bin"; do
        local query
        query=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$(windows_path "$path")")
        until curl -s -b "$scratch/cookies" "$base/api/installer_facts?path=$query" | grep -q sha256; do sleep 0.2; done
    done
}

stop_kitbay() {
    kill "$kitbay_pid" 2>/dev/null || true
    wait "$kitbay_pid" 2>/dev/null || true
    started=()
}

download() {  # the big file, whole; prints bytes per second
    local answer
    answer=$(curl -s -b "$scratch/cookies" -o /dev/null -w '%{http_code} %{size_download} %{speed_download}' "$big_url")
    set -- $answer
    [ "$1" = 200 ] && [ "$2" = "$big_size" ] || fail "a download answered $1 with $2 of $big_size bytes"
    echo "$3"
}

# `count` downloads of the part file at once: total MB/s.
parallel_downloads() {
    local count=$1 pids=() i start end
    start=$(date +%s.%N)
    for ((i = 0; i < count; i++)); do
        curl -s -b "$scratch/cookies" -o /dev/null -w '%{size_download}\n' "$part_url" >>"$scratch/sizes" &
        pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p"; done
    end=$(date +%s.%N)
    awk -v n="$count" -v s="$part_size" -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", n * s / (b - a) / 1e6 }'
}

results=$scratch/results
: >"$results"
for ((r = 1; r <= rounds; r++)); do
    order=(overlapped_reads transmit_file)
    [ $((r % 2)) = 0 ] && order=(transmit_file overlapped_reads)
    for method in "${order[@]}"; do
        say "round $r: $method"
        start_kitbay "$method"
        rss_idle=$(peak_rss_kib "$kitbay_pid")
        for i in 1 2 3; do download; done >"$scratch/speeds"
        echo "$method single $(median <"$scratch/speeds" | awk '{ printf "%.0f", $1 / 1e6 }')" >>"$results"
        : >"$scratch/sizes"
        echo "$method parallel8 $(parallel_downloads $parallel)" >>"$results"
        bad=$(grep -vc "^$part_size\$" "$scratch/sizes" || true)
        [ "$bad" = 0 ] || fail "$bad of the parallel downloads were short"
        : >"$scratch/sizes"
        echo "$method parallel64 $(parallel_downloads $many)" >>"$results"
        bad=$(grep -vc "^$part_size\$" "$scratch/sizes" || true)
        [ "$bad" = 0 ] || fail "$bad of the 64 downloads were short"
        echo "$method rss_idle_kib $rss_idle" >>"$results"
        echo "$method rss_64_kib $(peak_rss_kib "$kitbay_pid")" >>"$results"
        stop_kitbay
    done
done

say "medians of $rounds rounds"
printf '%-18s %14s %14s %14s %14s %14s\n' method "1GiB MB/s" "8x256M MB/s" "64x256M MB/s" "RSS idle MiB" "RSS 64 MiB"
for method in overlapped_reads transmit_file; do
    row=()
    for what in single parallel8 parallel64 rss_idle_kib rss_64_kib; do
        value=$(awk -v m="$method" -v w="$what" '$1 == m && $2 == w { print $3 }' "$results" | median)
        case "$what" in rss_*) value=$(awk -v v="$value" 'BEGIN { printf "%.1f", v / 1024 }') ;; esac
        row+=("$value")
    done
    printf '%-18s %14s %14s %14s %14s %14s\n' "$method" "${row[@]}"
done
