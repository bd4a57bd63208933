#!/usr/bin/env bash
# Checks the library's dynamic symbol table against the exported functions named (those
# declared in its public headers): every one is exported, no other VLX function is,
# and nothing of the library's internals (its frame, its keys) is.
set -euo pipefail
lib="$1"; shift
symbols=$(nm -D --defined-only "$lib" | c++filt)
status=0
for name in "$@"; do
  if ! grep -qE "[[:space:]]T ${name}\(" <<<"$symbols"; then
    echo "not exported: $name"; status=1
  fi
done
declared=" $* "
while read -r name; do
  [[ "$declared" == *" $name "* ]] || { echo "exported but declared in no public header: $name"; status=1; }
done < <(sed -nE 's/^[0-9a-f]+ T (VLX[A-Za-z0-9_]*)\(.*/\1/p' <<<"$symbols" | sort -u)
if grep -E "vlx::frame|vlx::key|VLXDocumentInitContainerRecursive" <<<"$symbols"; then
  echo "internal symbols are exported"; status=1
fi
[ "$status" -eq 0 ] && echo "exports: $# names checked"
exit "$status"
