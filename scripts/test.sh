#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing, then configures,
# builds and tests. With no argument it runs the `default` preset and then `asan`
# (AddressSanitizer + UndefinedBehaviorSanitizer), then `windows` (the DLLs cross-built with
# MinGW-w64, their tests under Wine); name presets to run only those. The `fuzz` preset
# (clang) builds the fuzz targets and runs each once over its corpus. A machine without the
# cross compiler or Wine skips the windows preset and says why.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
if ((${#presets[@]} == 0)); then presets=(default asan windows); fi

# The packages (scripts/packages.sh), with the fuzz preset's compiler when it is asked for.
source scripts/packages.sh
extra=()
if [[ " ${presets[*]} " == *" fuzz "* ]]; then extra+=(clang-14 libclang-rt-14-dev); fi
vlx_install_packages "${extra[@]}"

# Why the windows preset cannot run here, or nothing when it can.
vlx_windows_missing() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || { echo "no x86_64-w64-mingw32-g++-posix (g++-mingw-w64-x86-64-posix)"; return; }
  command -v x86_64-w64-mingw32-objdump >/dev/null || { echo "no x86_64-w64-mingw32-objdump (binutils-mingw-w64-x86-64)"; return; }
  [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || { echo "no wine64 (wine64)"; return; }
  [ -f /usr/src/googletest/CMakeLists.txt ] || echo "no GoogleTest sources in /usr/src/googletest (googletest)"
}

for preset in "${presets[@]}"; do
  if [ "$preset" = windows ]; then
    missing=$(vlx_windows_missing)
    if [ -n "$missing" ]; then
      echo "== preset windows skipped: $missing"
      continue
    fi
  fi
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
