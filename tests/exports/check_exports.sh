#!/usr/bin/env bash
# Checks the library's dynamic symbol table: every name given must be exported, and
# nothing of the library's internals (its frame, its keys) may be.
set -euo pipefail
lib="$1"; shift
symbols=$(nm -D --defined-only "$lib" | c++filt)
status=0
for name in "$@"; do
  if ! grep -qE "[[:space:]]T ${name}\(" <<<"$symbols"; then
    echo "not exported: $name"; status=1
  fi
done
if grep -E "vlx::frame|vlx::key|VLXDocumentInitContainerRecursive" <<<"$symbols"; then
  echo "internal symbols are exported"; status=1
fi
[ "$status" -eq 0 ] && echo "exports: $# names checked"
exit "$status"
