#!/usr/bin/env bash
# Benchmark of a kit's zip, not a test: a kit of 8 installers of 256 MiB
# downloaded as one zip through /api/download_kit against the same 8 files
# downloaded one after the other through /api/download, taking turns for
# several rounds: MB/s and the server's CPU seconds per GiB of each (medians
# of the rounds), and the program's peak RSS before and after. In a private
# network namespace and a scratch folder under /tmp, removed at the end.
#   bench/kit_bench.sh [--rounds N] [--member-mib M]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

rounds=3
member_mib=256
in_namespace=0
args=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds=${2:?}; shift ;;
        --member-mib) member_mib=${2:?}; shift ;;
        --in-namespace) in_namespace=1 ;;
        *) echo "usage: bench/kit_bench.sh [--rounds N] [--member-mib M]" >&2; exit 2 ;;
    esac
    shift
done
readonly port=5823 members=8 admin_password=Bench-Admin-2026
readonly member_size=$((member_mib * 1048576))

if [ "$in_namespace" = 0 ]; then
    [ -x build/linux/kitbay ] || build_program
    command -v curl >/dev/null || { apt-get update -qq && apt-get install -y -qq curl; }
    run_in_namespace "${args[@]}"
fi
ip link set lo up
make_scratch kitbay-kit-bench

fail() { echo "kit_bench: $*" >&2; exit 1; }
cpu_seconds() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.4f", s / 1e9 }'; }
peak_rss_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }
quoted() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }

say "making $members installers of $member_mib MiB"
mkdir -p "$scratch/app/data" "$scratch/files" "$scratch/bin"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"
software=()
for ((i = 1; i <= members; i++)); do
    head -c "$member_size" /dev/urandom >"$scratch/files/setup-$i.exe"
    software+=("{\"id\": \"s$i\", \"name\": \"Setup $i\", \"filePath\": \"$scratch/files/setup-$i.exe\", \"fileSize\": $member_size}")
done
(IFS=,; echo "{\"categories\": [], \"software\": [${software[*]}]}") >"$scratch/app/data/app_data.json"
cp build/linux/kitbay "$scratch/app/kitbay"
cp -r resources "$scratch/app/resources"

(cd "$scratch/app" && exec env PATH="$scratch/bin:$PATH" KITBAY_ADMIN_PASSWORD="$admin_password" ./kitbay \
    </dev/null >"$scratch/kitbay.out" 2>&1) &
kitbay_pid=$!
started+=("$kitbay_pid")
base=http://127.0.0.1:$port
until curl -s -o /dev/null "$base/api/info"; do kill -0 "$kitbay_pid" || fail "the program ended: $(cat "$scratch/kitbay.out")"; sleep 0.1; done
curl -s -c "$scratch/cookies" -H 'Content-Type: application/json' \
    -d "{\"username\": \"admin\", \"password\": \"$admin_password\"}" "$base/api/login" >/dev/null
session=(-b "$scratch/cookies")
# The facts (SHA-256 and CRC-32) are computed at start; measured once they are.
for ((i = 1; i <= members; i++)); do
    until curl -s "${session[@]}" "$base/api/installer_facts?path=$(quoted "$scratch/files/setup-$i.exe")" | grep -q sha256; do sleep 0.2; done
done
entries=$(for ((i = 1; i <= members; i++)); do printf '"s%d"%s' "$i" "$([ $i -lt $members ] && echo ,)"; done)
kit=$(curl -s "${session[@]}" -H 'Content-Type: application/json' -d "{\"name\": \"bench\", \"entries\": [$entries]}" \
    "$base/api/kit_save" | python3 -c 'import json, sys; print(json.load(sys.stdin)["kits"][-1]["id"])')
hwm_before=$(peak_rss_kib "$kitbay_pid")

one_after_another() {
    local start cpu i
    start=$(now); cpu=$(cpu_seconds "$kitbay_pid")
    for ((i = 1; i <= members; i++)); do
        [ "$(curl -s "${session[@]}" -o /dev/null -w '%{http_code} %{size_download}' \
            "$base/api/download?path=$(quoted "$scratch/files/setup-$i.exe")")" = "200 $member_size" ] || fail "a download failed"
    done
    echo "$(awk -v a="$start" -v b="$(now)" -v s="$((members * member_size))" 'BEGIN { print s / 1e6 / (b - a) }') \
$(awk -v a="$cpu" -v b="$(cpu_seconds "$kitbay_pid")" -v s="$((members * member_size))" 'BEGIN { print (b - a) / (s / 1073741824) }')"
}
as_kit() {
    local start cpu answer
    start=$(now); cpu=$(cpu_seconds "$kitbay_pid")
    answer=$(curl -s "${session[@]}" -o /dev/null -w '%{http_code} %{size_download}' "$base/api/download_kit?id=$kit")
    set -- $answer
    [ "$1" = 200 ] && [ "$2" -gt "$((members * member_size))" ] || fail "the kit answered $answer"
    echo "$(awk -v a="$start" -v b="$(now)" -v s="$2" 'BEGIN { print s / 1e6 / (b - a) }') \
$(awk -v a="$cpu" -v b="$(cpu_seconds "$kitbay_pid")" -v s="$2" 'BEGIN { print (b - a) / (s / 1073741824) }')"
}

: >"$scratch/files.txt"; : >"$scratch/kit.txt"
for ((r = 1; r <= rounds; r++)); do
    say "round $r"
    if [ $((r % 2)) = 1 ]; then one_after_another >>"$scratch/files.txt"; as_kit >>"$scratch/kit.txt"
    else as_kit >>"$scratch/kit.txt"; one_after_another >>"$scratch/files.txt"; fi
done
hwm_after=$(peak_rss_kib "$kitbay_pid")

files_mbs=$(awk '{ print $1 }' "$scratch/files.txt" | median); kit_mbs=$(awk '{ print $1 }' "$scratch/kit.txt" | median)
files_cpu=$(awk '{ print $2 }' "$scratch/files.txt" | median); kit_cpu=$(awk '{ print $2 }' "$scratch/kit.txt" | median)
echo "| what | MB/s (median of $rounds) | server CPU s/GiB | target |"
echo "|---|---|---|---|"
echo "| $members files of $member_mib MiB one after another | $files_mbs | $files_cpu | |"
echo "| the same as one kit zip | $kit_mbs | $kit_cpu | rate >= 0.95x: $(awk -v a="$kit_mbs" -v b="$files_mbs" 'BEGIN { printf "%.2fx", a / b }'), CPU <= 1.1x: $(awk -v a="$kit_cpu" -v b="$files_cpu" 'BEGIN { printf "%.2fx", a / b }') |"
echo "| peak RSS (VmHWM) before the downloads, after | $hwm_before KiB | $hwm_after KiB | unchanged |"
