#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build tree: first over its seed corpus and its regression
# inputs (each input once), then a bounded exploration from a scratch copy of the seeds, so the
# tree is never written. Fails when any target finds anything; the input that did it is kept in
# <build>/fuzz-findings/<target>-crash-... (or -leak-, -timeout-, -oom-).
#
#   tests/fuzz/run-fuzzers.sh <build dir> --ci [parallel targets]
#       what the test command runs: the exploration uses a fixed seed and the fixed number of
#       runs per target in tests/fuzz/ci-runs.txt, so one commit gets one verdict on any machine.
#   tests/fuzz/run-fuzzers.sh <build dir> [seconds per target, default 20] [parallel targets] [targets...]
#       open-ended exploration by time, from a random seed (finds more, different each time):
#   tests/fuzz/run-fuzzers.sh build/fuzz 600 1 config_json     # one target, ten minutes
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run-fuzzers.sh <build dir> [seconds] [jobs] [targets...]}" && pwd)"
seconds="${2:-20}"
ci=0
if [ "${seconds}" = "--ci" ]; then
    ci=1
    seconds=0
fi
jobs="${3:-4}"
shift $(( $# < 3 ? $# : 3 ))

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for binary in "${build}"/tests/fuzz/fuzz_*; do
        [ -x "${binary}" ] && targets+=("$(basename "${binary}" | sed 's/^fuzz_//')")
    done
fi
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in ${build}/tests/fuzz" >&2
    exit 1
fi

findings="${build}/fuzz-findings"
logs="${build}/fuzz-logs"
mkdir -p "${findings}" "${logs}"
work="$(mktemp -d /tmp/morlaine-fuzz-run-XXXXXX)"
trap 'rm -rf "${work}"' EXIT

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_target() {
    local name=$1 binary="${build}/tests/fuzz/fuzz_$1" log="${logs}/$1.log"
    local seeds="${here}/corpus/$1" regressions="${here}/regressions/$1"
    local inputs=()
    [ -d "${seeds}" ] && while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "${seeds}" -type f -print0)
    [ -d "${regressions}" ] && while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "${regressions}" -type f -print0)

    : > "${log}"
    if [ ${#inputs[@]} -gt 0 ]; then
        if ! "${binary}" -rss_limit_mb=2048 -timeout=60 "${inputs[@]}" >> "${log}" 2>&1; then
            echo "FAIL ${name}: a seed or regression input is a finding (${log})"
            return 1
        fi
    fi

    mkdir -p "${work}/${name}"
    local explore=(-max_total_time="${seconds}")
    if [ "${ci}" -eq 1 ]; then
        local runs
        runs=$(grep -E "^${name}[[:space:]]" "${here}/ci-runs.txt" | awk '{print $2}')
        if [ -z "${runs}" ]; then
            echo "FAIL ${name}: no run count in tests/fuzz/ci-runs.txt"
            return 1
        fi
        explore=(-seed=1 -runs="${runs}")
    fi
    if ! "${binary}" "${explore[@]}" -rss_limit_mb=2048 -timeout=25 \
        -artifact_prefix="${findings}/${name}-" -print_final_stats=1 \
        "${work}/${name}" ${seeds:+$( [ -d "${seeds}" ] && echo "${seeds}")} >> "${log}" 2>&1; then
        echo "FAIL ${name}: fuzzing found something (${log}; inputs in ${findings})"
        return 1
    fi
    echo "ok   ${name}: $(grep -o 'stat::number_of_executed_units: [0-9]*' "${log}" | tail -1 | sed 's/.*: //') runs"
}
export -f run_target
export build here seconds ci work findings logs

printf '%s\n' "${targets[@]}" | xargs -P "${jobs}" -I{} bash -c 'run_target "$@"' _ {} > "${work}/summary" 2>&1
status=$?
sort "${work}/summary"
if [ ${status} -ne 0 ]; then
    for f in "${logs}"/*.log; do
        if grep -q -E '^==[0-9]+== ?ERROR' "$f"; then
            echo "--- $(basename "$f")"
            grep -E -B2 -A14 '^==[0-9]+== ?ERROR' "$f" | head -40
        fi
    done
    echo "=== fuzzing found something"
    exit 1
fi
echo "=== every fuzz target ran clean"
