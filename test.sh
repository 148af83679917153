#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the whole suite in a debug build, again
# under AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded suites under
# ThreadSanitizer. Tests that open windows run under a virtual X server. Last, the fuzz targets
# (clang, libFuzzer) run over their seeds and regression inputs and then explore with a fixed
# seed and a fixed number of runs each, so a commit gets the same verdict on every machine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

jobs=$(nproc)
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

run_tree() {
    local name=$1 sanitize=$2 label=$3
    echo "=== ${name}: building"
    cmake -S . -B "build/${name}" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORLAINE_SANITIZE="${sanitize}" >/dev/null
    cmake --build "build/${name}" -j "${jobs}"
    echo "=== ${name}: testing"
    local args=(--test-dir "build/${name}" --output-on-failure -j "${jobs}" --no-tests=error)
    if [ -n "${label}" ]; then
        args+=(-L "${label}")
    fi
    # An authority file of our own: xvfb-run then keeps no temporary folder to clean up.
    local auth="${PWD}/build/${name}/Xauthority"
    rm -f "${auth}" && touch "${auth}"
    xvfb-run -a -f "${auth}" -s "-screen 0 1280x1024x24" ctest "${args[@]}"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_fuzz() {
    echo "=== fuzz: building"
    cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORLAINE_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    cmake --build build/fuzz -j "${jobs}"
    echo "=== fuzz: every target over its corpus, then its fixed runs (tests/fuzz/ci-runs.txt)"
    tests/fuzz/run-fuzzers.sh build/fuzz --ci "$(( jobs > 2 ? jobs / 2 : 1 ))"
}

run_tree debug "" ""
run_tree asan address ""
run_tree tsan thread tsan
run_fuzz
echo "=== all test trees passed"
