#!/usr/bin/env bash
# Builds everything and runs every test: unit tests (also under AddressSanitizer
# and UndefinedBehaviorSanitizer), the layer and resource-script checks, and
# the end-to-end tests of the real program.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/setup.sh

jobs=$(nproc)
start=$(date +%s)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

cmake -S . -B build-sanitize -DNORVEL_SANITIZE=ON -DNORVEL_GTK=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-sanitize -j"$jobs" --target unit_tests

status=0
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize -L unit --output-on-failure -j"$jobs" || status=1

echo "== unit tests, layer check and resource script"
ctest --test-dir build -L unit --output-on-failure -j"$jobs" || status=1

echo "== signature benchmark"
build/norvel_verify_bench || status=1

echo "== end-to-end tests"
e2e_start=$(date +%s)
ctest --test-dir build -L e2e --output-on-failure -j"$jobs" || status=1
echo "== end-to-end tests took $(( $(date +%s) - e2e_start )) s; all tests $(( $(date +%s) - start )) s"
exit $status
