#!/usr/bin/env bash
# Checks the library's dynamic symbol table against the exported functions named (those
# declared in its public headers, an overloaded name once per overload): every one is
# exported, each overload under a symbol of its own, no other VLX function is,
# and nothing of the library's internals (its frame, its keys) is.
set -euo pipefail
lib="$1"; shift
symbols=$(nm -D --defined-only "$lib" | c++filt)
status=0
for name in $(printf '%s\n' "$@" | sort -u); do
  declared_count=$(printf '%s\n' "$@" | grep -cx "$name")
  exported_count=$(grep -cE "[[:space:]]T ${name}\(" <<<"$symbols" || true)
  if ((exported_count == 0)); then
    echo "not exported: $name"; status=1
  elif ((exported_count != declared_count)); then
    echo "$name: $declared_count declarations, $exported_count exported symbols"; status=1
  fi
done
declared=" $* "
while read -r name; do
  [[ "$declared" == *" $name "* ]] || { echo "exported but declared in no public header: $name"; status=1; }
done < <(sed -nE 's/^[0-9a-f]+ T (VLX[A-Za-z0-9_]*)\(.*/\1/p' <<<"$symbols" | sort -u)
if grep -E "vlx::frame|vlx::key|VLXDocumentInitContainerRecursive" <<<"$symbols"; then
  echo "internal symbols are exported"; status=1
fi
[ "$status" -eq 0 ] && echo "exports: $# declarations checked"
exit "$status"
