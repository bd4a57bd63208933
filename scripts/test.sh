#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing, then configures,
# builds and tests. With no argument it runs the `default` preset and then `asan`
# (AddressSanitizer + UndefinedBehaviorSanitizer); name presets to run only those. The
# `fuzz` preset (clang) builds the fuzz targets and runs each once over its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
if ((${#presets[@]} == 0)); then presets=(default asan); fi

# The packages (scripts/packages.sh), with the fuzz preset's compiler when it is asked for.
source scripts/packages.sh
extra=()
if [[ " ${presets[*]} " == *" fuzz "* ]]; then extra+=(clang-14 libclang-rt-14-dev); fi
vlx_install_packages "${extra[@]}"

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
