#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the release build, the
# plain CMake Release build as users make it, the sanitizer build, the
# ThreadSanitizer build, and a short bounded fuzzing run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)

# A check that cannot run here leaves a note, printed in the last lines of
# the run. In CI (CI=true) a check that cannot run for want of a tool or of
# root fails the run instead; only want of disk space is a note there too.
notes=()
note() {
  echo "skipped: $1"
  notes+=("$1")
}
in_ci() { [ "${CI:-}" = "true" ]; }

# Runs a ctest suite; tests that ctest reports as not run (skipped) become
# notes, and fail the run in CI.
run_suite() {
  local dir=$1 log
  log=$(mktemp)
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee "$log" || status=$?
  local skipped
  skipped=$(grep -E '\((Skipped|Not Run|Disabled)\)' "$log" || true)
  rm -f "$log"
  [ "$status" -eq 0 ] || return "$status"
  [ -z "$skipped" ] && return 0
  if in_ci; then
    echo "tests that did not run in CI:" >&2
    echo "$skipped" >&2
    return 1
  fi
  while IFS= read -r line; do note "$dir: $(echo "$line" | sed -E 's/^[[:space:]]*[0-9]+ - //')"; done \
    <<<"$skipped"
}

bash tools/build.sh release
run_suite build/release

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
run_suite "$plain"

# Whole runs too heavy or too privileged for the suite, each bounded in
# time: the table size limit (about 2 GB written, skipped without 3 GB
# free), a disk that fills up during the file append (a tmpfs: needs root),
# and a mid-size map under valgrind's memcheck (a few seconds to a minute).
release=build/release
programs=("$release/main/trellmap" "$release/tools/mapgen")
if [ "$(df --output=avail -k "${TMPDIR:-/tmp}" | tail -n 1)" -gt 3000000 ]; then
  timeout 3600 /usr/bin/python3 tests/e2e/size_limit_check.py "${programs[@]}"
else
  note "size limit check: less than 3 GB free in ${TMPDIR:-/tmp}"
fi
status=0
said=$(timeout 300 /usr/bin/python3 tests/e2e/disk_full_check.py "${programs[@]}") || status=$?
echo "$said"
if [ "$status" -eq 77 ]; then
  notes+=("${said#*skipped: }")
elif [ "$status" -ne 0 ]; then
  exit "$status"
fi
timeout 1800 /usr/bin/python3 tests/e2e/memcheck_check.py "${programs[@]}" 300 5000

bash tools/build.sh sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build/sanitize

# The suite again under ThreadSanitizer: a data race or a lock-order
# inversion ends the process that meets it (exit status 66 at the latest),
# which fails its test. The reports of every process, the programs that the
# end-to-end tests start included, go to one folder and are shown here.
# Thread leaks are not reported: a break ends the process at once from its
# signal handler, whatever thread has ended and is not joined yet.
bash tools/build.sh tsan
tsan_reports=$(mktemp -d)
tsan_status=0
TSAN_OPTIONS="halt_on_error=1 exitcode=66 report_thread_leaks=0 log_path=$tsan_reports/report" \
  run_suite build/tsan || tsan_status=$?
if compgen -G "$tsan_reports/report*" >/dev/null; then
  cat "$tsan_reports"/report*
  echo "ThreadSanitizer reported the above" >&2
  tsan_status=1
fi
rm -rf "$tsan_reports"
[ "$tsan_status" -eq 0 ] || exit "$tsan_status"

bash tools/build.sh fuzz
seconds=${TRELLMAP_FUZZ_SECONDS:-60}
fuzzed=0
for target in build/fuzz/tests/*_fuzz; do
  [ -x "$target" ] || continue
  fuzzed=$((fuzzed + 1))
  name=$(basename "$target")
  corpus=tests/fuzz/corpus/$name
  scratch=$(mktemp -d)
  echo "fuzzing $name for ${seconds}s"
  # New inputs go to a scratch folder: the kept corpus changes only by hand.
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$scratch" "$corpus" 2>&1 | tail -n 12
  rm -rf "$scratch"
done
if [ "$fuzzed" -eq 0 ]; then
  echo "no fuzz target was built" >&2
  exit 1
fi

if ((${#notes[@]})); then
  echo "all tests passed, but these checks did not run:"
  for n in "${notes[@]}"; do echo "  skipped: $n"; done
else
  echo "all tests passed"
fi
