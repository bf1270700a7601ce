#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the release build, the
# plain CMake Release build as users make it, the sanitizer build, and a short
# bounded fuzzing run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)

bash tools/build.sh release
ctest --test-dir build/release --output-on-failure -j "$jobs"

# The build as users and packagers make it: plain CMake, Release, none of the
# project's options, in a fresh folder. It must build without a single
# warning (none is an error there), and its suite must pass too.
plain=build/plain-release
rm -rf "$plain"
cmake -S . -B "$plain" -DCMAKE_BUILD_TYPE=Release >/dev/null
if ! timeout 1800 cmake --build "$plain" -j "$jobs" >"$plain.log" 2>&1; then
  tail -n 40 "$plain.log"
  echo "the plain Release build failed (log: $plain.log)"
  exit 1
fi
if grep -n "warning:" "$plain.log"; then
  echo "the plain Release build printed warnings (log: $plain.log)"
  exit 1
fi
ctest --test-dir "$plain" --output-on-failure -j "$jobs" --timeout 900

# Two whole runs too heavy for the suite, each bounded: the table size limit
# (about 2 GB written, skipped without 3 GB free) and a mid-size map under
# valgrind's memcheck (a few seconds to a minute).
release=build/release
if [ "$(df --output=avail -k "${TMPDIR:-/tmp}" | tail -n 1)" -gt 3000000 ]; then
  /usr/bin/python3 tests/e2e/size_limit_check.py "$release/main/trellmap" "$release/tools/mapgen"
else
  echo "size limit check skipped: less than 3 GB free in ${TMPDIR:-/tmp}"
fi
/usr/bin/python3 tests/e2e/memcheck_check.py "$release/main/trellmap" "$release/tools/mapgen" 300 5000

bash tools/build.sh sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

bash tools/build.sh fuzz
seconds=${TRELLMAP_FUZZ_SECONDS:-60}
for target in build/fuzz/tests/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=tests/fuzz/corpus/$name
  scratch=$(mktemp -d)
  echo "fuzzing $name for ${seconds}s"
  # New inputs go to a scratch folder: the kept corpus changes only by hand.
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$scratch" "$corpus" 2>&1 | tail -n 12
  rm -rf "$scratch"
done
echo "all tests passed"
