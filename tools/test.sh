#!/usr/bin/env bash
# Builds everything and runs every test: unit tests (also under AddressSanitizer
# and UndefinedBehaviorSanitizer), the layer and resource-script checks, and
# the end-to-end tests of the real program.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/setup.sh

jobs=$(nproc)
start=$(date +%s)
# Unity batches compile the shared headers once per batch instead of once per
# file; Ninja is the generator only for build folders it makes new.
export CMAKE_GENERATOR=Ninja
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake -S . -B build-sanitize -DNORVEL_SANITIZE=ON -DNORVEL_GTK=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_UNITY_BUILD=ON >/dev/null
# The two builds side by side: each one's last long batches leave cores idle.
cmake --build build-sanitize -j"$jobs" --target unit_tests > build-sanitize/build.log 2>&1 &
sanitize_build=$!
cmake --build build -j"$jobs"
if ! wait "$sanitize_build"; then
  cat build-sanitize/build.log
  exit 1
fi
echo "== builds took $(( $(date +%s) - start )) s"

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
