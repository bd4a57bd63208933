#!/usr/bin/env bash
# Checks the DLL's export table, as objdump -p reads it, against the exported functions
# named (those declared in the library's public headers, an overloaded name once per
# overload): every one is exported, each overload under a name of its own, and nothing
# else is. The names are C++ names as MinGW's GCC mangles them (Itanium ABI).
set -euo pipefail
objdump="$1"; dll="$2"; shift 2
# The table's rows: "[ordinal] name" between "[Ordinal/Name Pointer] Table" and a blank line.
exported=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
           sed -nE 's/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]+([^[:space:]]+)$/\1/p')
demangled=$(c++filt <<<"$exported")
status=0
for name in $(printf '%s\n' "$@" | sort -u); do
  declared_count=$(printf '%s\n' "$@" | grep -cx "$name")
  exported_count=$(grep -cE "^${name}\(" <<<"$demangled" || true)
  if ((exported_count == 0)); then
    echo "not exported: $name"; status=1
  elif ((exported_count != declared_count)); then
    echo "$name: $declared_count declarations, $exported_count exported names"; status=1
  fi
done
declared=" $* "
while read -r symbol; do
  [ -n "$symbol" ] || continue
  name=${symbol%%(*}
  [[ "$declared" == *" $name "* ]] || { echo "exported but declared in no public header: $symbol"; status=1; }
done <<<"$demangled"
total=$(grep -c . <<<"$exported" || true)
if ((total != $#)); then
  echo "$total names in the export table, $# declarations"; status=1
fi
[ "$status" -eq 0 ] && echo "DLL exports: $# declarations checked, $total names in the table"
exit "$status"
