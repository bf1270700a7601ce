#!/usr/bin/env bash
# Configures and builds one flavour of the tree into build/<flavour>:
#   release   optimised, with debug information (the default)
#   sanitize  AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan      clang with ThreadSanitizer
#   fuzz      clang with libFuzzer and the sanitizers
# Further arguments name the targets to build (all of them without).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true
targets=()
for target in "$@"; do targets+=(--target "$target"); done
case "$flavour" in
  release)  args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  sanitize) args=(-DCMAKE_BUILD_TYPE=Debug -DTRELLMAP_SANITIZE=ON) ;;
  tsan)     args=(-DCMAKE_BUILD_TYPE=Debug -DTRELLMAP_TSAN=ON
                  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  fuzz)     args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELLMAP_SANITIZE=ON -DTRELLMAP_FUZZ=ON
                  -DTRELLMAP_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build.sh: unknown flavour $flavour" >&2; exit 2 ;;
esac
# Warnings are errors in every flavour of the project's own builds.
cmake -S . -B "build/$flavour" -G Ninja -DTRELLMAP_WERROR=ON "${args[@]}" >/dev/null
cmake --build "build/$flavour" "${targets[@]}"
