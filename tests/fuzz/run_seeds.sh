#!/usr/bin/env bash
# Builds the fuzz harnesses and runs each over its seed corpus and a fixed number of mutated
# inputs, so that a fault a seed (or a near neighbour of one) shows fails the build.
#   tests/fuzz/run_seeds.sh TOOL FUZZ_BUILD_DIR [RUNS]
# TOOL is the command-line tool of a native build (it writes the AVI seeds); RUNS the inputs
# each harness tries past its seeds (default 1000). Needs clang with libFuzzer, and python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
tool=$1
build=$2
runs=${3:-1000}
jobs=${VINTRELS_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S tests/fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 tests/fuzz/make_seeds.py "$tool" "$work" 2>/dev/null

status=0
for pair in decompress:decompress roundtrip:roundtrip tables:tables avi_reader:avi \
            avi_shapes:avi_shapes y4m_reader:y4m messages:messages api:api kernels:kernels; do
  harness=fuzz_${pair%%:*}
  corpus=$work/corpus/${pair##*:}
  # New inputs go to a folder of their own; the seeds stay as they are.
  mkdir -p "$work/new-$harness"
  start=$SECONDS
  if "$build/$harness" -runs="$runs" -seed=1 -max_len=4096 -timeout=60 \
       -artifact_prefix="$work/" "$work/new-$harness" "$corpus" >"$work/$harness.log" 2>&1; then
    echo "$harness: $(ls "$corpus" | wc -l) seeds and $runs inputs in $((SECONDS - start)) s"
  else
    status=1
    echo "$harness: FAILED (log below)"
    tail -n 60 "$work/$harness.log"
    for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -e "$crash" ] && echo "input: $(base64 -w0 "$crash")" && rm -f "$crash"
    done
  fi
done
exit $status
