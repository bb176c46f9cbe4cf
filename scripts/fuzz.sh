#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang-19, tree build/fuzz) and runs each
# for a given time:
#
#   fuzz.sh <seconds per target> [workers per target] [target...]
#
# New inputs go to build/fuzz/work/<target>/ (the seed corpora in
# fuzz/corpus/<target>/ are only read); a crashing input is written to
# build/fuzz/artifacts/<target>/ and fails the script. Memory is bounded: an
# input that makes the process allocate more than 512 MiB at once, or hold
# more than 2 GiB, is a failure too.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz.sh <seconds per target> [workers per target] [target...]}
workers=${2:-1}
shift $(($# >= 2 ? 2 : 1))

dir=build/fuzz
# FUZZ_CC and FUZZ_CXX name other compilers than the preset's clang-19.
bash scripts/build.sh fuzz ${FUZZ_CC:+-DCMAKE_C_COMPILER=$FUZZ_CC} ${FUZZ_CXX:+-DCMAKE_CXX_COMPILER=$FUZZ_CXX}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(ls fuzz/corpus))
fi

# Fake stacks (use after return) cost a third of the time of Cap'n Proto's
# exceptions here.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}:detect_stack_use_after_return=0"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
  work="$dir/work/$t"
  artifacts="$dir/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  echo "== $t: ${seconds} s, $workers worker(s)"
  args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=512
        -max_len=8192 -artifact_prefix="$artifacts/" -print_final_stats=1)
  if [ "$workers" -gt 1 ]; then
    args+=(-fork="$workers")
  fi
  if ! "$dir/fuzz/$t" "${args[@]}" "$work" "fuzz/corpus/$t" >"$dir/$t.log" 2>&1; then
    echo "!! $t failed; see $dir/$t.log and $artifacts/"
    tail -n 40 "$dir/$t.log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|Done [0-9]+ runs' "$dir/$t.log" | tail -n 1 || true
done
exit $status
