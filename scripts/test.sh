#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing, then configures,
# builds and tests. With no argument it runs the `default` preset and then `asan`
# (AddressSanitizer + UndefinedBehaviorSanitizer); name presets to run only those. The
# `fuzz` preset (clang) builds the fuzz targets and runs each once over its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
if ((${#presets[@]} == 0)); then presets=(default asan); fi

packages=(cmake ninja-build g++ binutils libgtest-dev libgmock-dev libbenchmark-dev
          libfmt-dev libutfcpp-dev libcli11-dev libboost-json1.81-dev)
packages+=(libocct-data-exchange-dev libocct-ocaf-dev libtbb-dev)  # the STEP import (Open CASCADE)
if [[ " ${presets[*]} " == *" fuzz "* ]]; then packages+=(clang-14 libclang-rt-14-dev); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# How long apt-get waits for another process (an installer, an unattended upgrade)
# to release the package manager's locks.
lock_wait=300

# apt-get update has no lock timeout of its own (DPkg::Lock::Timeout covers dpkg's
# lock, not that of the package lists), so it is retried while the lists are locked.
apt_update() {
  local deadline=$((SECONDS + lock_wait)) output
  while true; do
    if output=$("${sudo[@]}" apt-get update 2>&1); then
      printf '%s\n' "$output"
      return 0
    fi
    if ! grep -q 'Could not get lock' <<<"$output" || ((SECONDS >= deadline)); then
      printf '%s\n' "$output" >&2
      return 1
    fi
    echo "Waiting for the package lists' lock..."
    sleep 5
  done
}

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  apt_update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lock_wait" \
    install -y --no-install-recommends "${missing[@]}"
fi

for preset in "${presets[@]}"; do
  echo "== preset $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  if [ "$preset" = fuzz ]; then
    for target in build/fuzz/fuzz/*_fuzzer; do
      "$target" -runs=0 "fuzz/corpus/$(basename "$target")"
    done
  else
    ctest --preset "$preset"
  fi
done
