#!/usr/bin/env bash
# Compares what the Linux build's corpus_reading and the Windows build's (run through the
# emulator) read of the same files, line by line: accepted or refused, the reason, and what
# was read. Exits 77 (the test is skipped) when the Linux program is not there.
#
# compare_corpus_readings.sh LINUX_PROGRAM OUT_DIR WINDOWS_COMMAND... -- PATH...
set -euo pipefail
linux="$1"; out="$2"; shift 2
windows=()
while (($# > 0)) && [ "$1" != -- ]; do windows+=("$1"); shift; done
shift
if [ -z "$linux" ] || [ ! -x "$linux" ]; then
  echo "skipped: no Linux corpus_reading to compare with (VLX_LINUX_CORPUS_READING='$linux'; build the default preset first)"
  exit 77
fi
mkdir -p "$out"
"$linux" "$@" >"$out/linux.jsonl"
"${windows[@]}" "$@" | tr -d '\r' >"$out/windows.jsonl"
files=$(grep -c . "$out/linux.jsonl" || true)
if ((files != $(grep -c . "$out/windows.jsonl" || true))) || ! cmp -s "$out/linux.jsonl" "$out/windows.jsonl"; then
  echo "the two builds read otherwise (lines of $out/linux.jsonl against $out/windows.jsonl):"
  diff "$out/linux.jsonl" "$out/windows.jsonl" | cut -c1-2000 || true
  exit 1
fi
accepted=$(grep -c '"accepted":true,' "$out/linux.jsonl" || true)
echo "both builds read $files files alike: $accepted accepted, $((files - accepted)) refused"
