# The benchmarks' start, sourced by bench/run.sh and bench/kit_bench.sh from
# the source folder once they have read their arguments: the program built,
# the script run again in a network namespace of its own (loopback only, so
# that the fixed port 5823 never meets another program's), and a scratch
# folder removed at the end with every process the script started.

say() { echo "== $*" >&2; }

# Configures and builds the Linux program, quietly.
build_program() {
    say "building the Linux program"
    cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/linux -j2 --target kitbay >/dev/null
}

# Runs the script again in a network namespace of its own (a user namespace
# too when not root), with --in-namespace before its arguments; never returns.
run_in_namespace() {
    local unshare_flags=(-n)
    [ "$(id -u)" -ne 0 ] && unshare_flags=(-r -n)
    exec unshare "${unshare_flags[@]}" -- "$0" --in-namespace "$@"
}

# Makes the folder `scratch`, named after $1, under $TMPDIR or /tmp. The
# processes whose ids the script adds to `started` are ended, and the folder
# removed, when the script exits.
make_scratch() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    started=()
    trap end_scratch EXIT
    trap 'exit 130' INT TERM
}

end_scratch() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
