#!/usr/bin/env bash
# Sets everything up and runs trellmap on the sample map that the repository
# ships, in a scratch copy, so that the repository stays clean.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh release trellmap
scratch=$(mktemp -d "${TMPDIR:-/tmp}/trellmap-sample.XXXXXX")
cp samples/map/* "$scratch"/
binary=$PWD/build/release/main/trellmap
echo "running trellmap in $scratch"
cd "$scratch"
status=0
"$binary" "$@" || status=$?
echo "trellmap ended with exit status $status; its files are in $scratch"
exit "$status"
