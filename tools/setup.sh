#!/usr/bin/env bash
# Installs what building, running and testing trellmap need, when it is
# missing, with apt: Debian 12 or later (or a derivative with the same package
# names). The clang runtimes for the sanitizer and fuzz builds are those of
# the installed clang, whatever its version.
set -euo pipefail

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
updated=""

# Installs those of the named packages that are not installed yet.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "$updated" ]; then
    $sudo apt-get update -q
    updated=yes
  fi
  $sudo apt-get install -y -q "${missing[@]}"
}

# The package of the runtimes (sanitizers, libFuzzer) of the default clang:
# the unversioned one where the release has it (Debian 12 and later), else
# the one named after the installed clang's major version.
clang_runtime() {
  if [ -n "$(apt-cache policy libclang-rt-dev 2>/dev/null | grep 'Candidate: [0-9]')" ]; then
    echo libclang-rt-dev
    return
  fi
  local major
  major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
  [ -n "$major" ] || { echo "setup: cannot tell the version of clang" >&2; exit 1; }
  echo "libclang-rt-$major-dev"
}

install_missing \
  build-essential cmake ninja-build g++ clang \
  libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev \
  tmux python3 python3-dbfread python3-igraph valgrind
install_missing "$(clang_runtime)"
