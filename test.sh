#!/usr/bin/env bash
# Runs every test: the native build, the same tests under AddressSanitizer and UBSan, the
# tests of threads under ThreadSanitizer, the Windows DLLs under Wine (when the cross
# compilers and Wine are installed), and every fuzz harness over its seeds (when clang is).
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINTRELS_SANITIZE=ON -DVINTRELS_BENCH=OFF
cmake --build build-asan -j"$jobs"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINTRELS_SANITIZE=thread -DVINTRELS_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target test_threads

status=0
echo "== native tests"
ctest --test-dir build --output-on-failure -j"$jobs" ${VINTRELS_CTEST_ARGS:-} || status=1
echo "== tests under AddressSanitizer and UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE "wine|large" ${VINTRELS_CTEST_ARGS:-} || status=1
echo "== tests of threads under ThreadSanitizer"
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L tsan || status=1
if command -v clang++ >/dev/null; then
  echo "== fuzz harnesses over their seeds"
  bash tests/fuzz/run_seeds.sh build/cli/vintrels build-fuzz || status=1
else
  echo "== fuzz harnesses not run: they need clang"
fi
exit $status
