#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (build-fuzz/) and runs each for a set time on a copy of its seed corpus in tests/fuzz/corpus,
# printing the executions and any finding. A finding (crash, leak, sanitizer report) fails the
# run and leaves its input in build-fuzz/findings/<target>/. ZENTREL_FUZZ_WORKERS (default 1)
# runs that many fuzzing processes per target on the shared corpus; the executions printed are
# theirs together.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
shopt -s nullglob  # a target run by one process leaves no worker logs
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[[ $# -gt 0 ]] && shift
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] &&
    targets=(fuzz_options_file fuzz_registry_hive fuzz_click_wav fuzz_cursor_file fuzz_repair_scanner
        fuzz_notes_file fuzz_notes_registry)
workers=${ZENTREL_FUZZ_WORKERS:-1}
jobs=${ZENTREL_JOBS:-$(( $(nproc) > 2 ? $(nproc) / 2 : 2 ))}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
cmake -S "$top" -B "$top/build-fuzz" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZENTREL_BUILD_BENCH=OFF \
    -DZENTREL_BUILD_FUZZERS=ON -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$top/build-fuzz" --parallel "$jobs" --target "${targets[@]}"

status=0
for target in "${targets[@]}"; do
    work="$top/build-fuzz/corpus/$target"
    findings="$top/build-fuzz/findings/$target"
    mkdir -p "$work" "$findings"
    cp -n "$top/tests/fuzz/corpus/$target/"* "$work/" 2>/dev/null || true
    log="$top/build-fuzz/$target.log"
    parallel=()
    # With workers, libFuzzer writes each one's output to fuzz-N.log in the working folder: one
    # folder per target, so that targets may run side by side.
    [[ $workers -gt 1 ]] && parallel=(-jobs="$workers" -workers="$workers")
    logs="$top/build-fuzz/logs/$target"
    rm -rf "$logs" && mkdir -p "$logs"
    if (cd "$logs" &&
        ASAN_OPTIONS="detect_leaks=1:halt_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        "$top/build-fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        "${parallel[@]}" "$work" >"$log" 2>&1); then
        result="no finding"
    else
        result="FINDING (see $log and $findings)"
        status=1
    fi
    if grep -l 'ERROR: \|SUMMARY: \|deadly signal' "$logs"/*.log >/dev/null 2>&1; then
        result="FINDING (see $logs and $findings)"
        status=1
    fi
    runs=$(cat "$log" "$logs"/*.log 2>/dev/null |
        grep -o 'stat::number_of_executed_units: *[0-9]*' | grep -o '[0-9]*$' |
        awk '{ n += $1 } END { print n ? n : "?" }')
    printf '%-22s %12s executions in %ss: %s\n' "$target" "$runs" "$seconds" "$result"
done
exit $status
