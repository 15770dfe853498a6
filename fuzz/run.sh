#!/usr/bin/env bash
# Builds every fuzz/*_fuzz.cpp (or those named after the seconds) with
# libFuzzer, ASan and UBSan, then runs each for the given seconds (default
# 300) and ends with a non-zero status naming
# the targets that crashed. A target names the tree's sources it needs in a line
#   // fuzz-sources: server/a.cpp server/b.cpp
# Corpora grow in build/fuzz/corpus/<target>; fuzz/<target>.dict and the seed
# inputs in fuzz/seeds/<target>/ are used when present. Optional lines:
#   // fuzz-libs: -lcrypto              the system libraries it links
#   // fuzz-pkg-config: libmsi-1.0      packages whose pkg-config flags it builds with
#   // fuzz-seeds: tests/script.sh      a script that writes seed inputs into the folder it is given
#   // fuzz-expects-crashes: <test>     the code fuzzed is not ours and crashes: the run goes on past each
#                                       crash (libFuzzer's fork mode), counts the inputs that crashed, and
#                                       then serves them all to the server through the named test of the
#                                       Linux build, which must pass
set -euo pipefail

seconds="${1:-300}"
# Optionally the targets to run, by name (all when none is given).
shift || true
only=("$@")
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/fuzz"

# libFuzzer's runtime comes with compiler-rt, packaged apart from clang on Debian 12.
"$root/scripts/install-deps.sh" clang-14 libclang-rt-14-dev libboost-dev nlohmann-json3-dev libssl-dev \
  pkg-config libmsi-dev libglib2.0-dev msitools

mkdir -p "$out"
targets=()
for source in "$root"/fuzz/*_fuzz.cpp; do
  name="$(basename "$source" .cpp)"
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $name "* ]]; then continue; fi
  tree_sources=()
  for s in $(sed -n 's|^// fuzz-sources:||p' "$source"); do tree_sources+=("$root/$s"); done
  read -r -a libraries <<<"$(sed -n 's|^// fuzz-libs:||p' "$source")"
  packages="$(sed -n 's|^// fuzz-pkg-config:||p' "$source")"
  if [ -n "${packages// /}" ]; then
    read -r -a package_flags <<<"$(pkg-config --cflags --libs $packages)"
    libraries+=("${package_flags[@]}")
  fi
  echo "building $name"
  clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$root" "$source" "${tree_sources[@]}" ${libraries[@]+"${libraries[@]}"} -o "$out/$name"
  targets+=("$name")
done

crashed=()
for name in "${targets[@]}"; do
  corpus="$out/corpus/$name"
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=30 -print_final_stats=1 -artifact_prefix="$out/$name-")
  [ -f "$root/fuzz/$name.dict" ] && options+=(-dict="$root/fuzz/$name.dict")
  seeds=()
  [ -d "$root/fuzz/seeds/$name" ] && seeds=("$root/fuzz/seeds/$name")
  seed_maker="$(sed -n 's|^// fuzz-seeds: *||p' "$root/fuzz/$name.cpp")"
  if [ -n "$seed_maker" ]; then
    rm -rf "$out/seeds/$name"
    bash "$root/$seed_maker" "$out/seeds/$name"
    seeds+=("$out/seeds/$name")
  fi
  replay_test="$(sed -n 's|^// fuzz-expects-crashes: *||p' "$root/fuzz/$name.cpp")"
  if [ -n "$replay_test" ]; then
    findings="$out/findings/$name"
    rm -rf "$findings" && mkdir -p "$findings"
    options+=(-fork=2 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 -artifact_prefix="$findings/")
    echo "running $name for $seconds s, past its crashes"
    "$out/$name" "${options[@]}" "$corpus" "${seeds[@]}" >"$out/$name.log" 2>&1 || true
    count="$(find "$findings" -type f | wc -l)"
    echo "$name: $count inputs crashed the code it fuzzes; serving them to the server"
    cmake -S "$root" -B "$root/build/linux" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build/linux" -j "$(nproc)" >/dev/null
    if ! KITBAY_MORE_DAMAGED_PACKAGES="$findings" "$root/build/linux/tests/kitbay_tests" \
        --gtest_filter="$replay_test" >"$out/$name-replay.log" 2>&1; then
      tail -n 40 "$out/$name-replay.log"
      echo "the server did not stand the inputs that crashed $name: see $out/$name-replay.log" >&2
      crashed+=("$name")
    fi
    continue
  fi
  echo "running $name for $seconds s"
  if ! "$out/$name" "${options[@]}" "$corpus" "${seeds[@]}" >"$out/$name.log" 2>&1; then
    tail -n 60 "$out/$name.log"
    echo "$name crashed: see $out/$name.log and the $name-* input in $out" >&2
    crashed+=("$name")
    continue
  fi
  grep -E '^stat::number_of_executed_units' "$out/$name.log" || true
done
# A crash in one target leaves the others their run.
if [ ${#crashed[@]} -gt 0 ]; then
  echo "crashed: ${crashed[*]}" >&2
  exit 1
fi
echo "no crash in ${targets[*]}"
