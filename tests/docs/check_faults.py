#!/usr/bin/env python3
"""Runs run_blocks.py on faults/ (a page of one block per fault, and blocks that must
pass) and checks that it fails on exactly the faulty blocks, each for its reason."""

import subprocess
import sys
from pathlib import Path

here = Path(__file__).resolve().parent
# (page:line, what the failure says): every faulty block of faults/docs/faults.md.
EXPECTED = [
    ("docs/faults.md:3", "without an info string"),
    ("docs/faults.md:7", "an unknown info string"),
    ("docs/faults.md:11", "`echo one; echo two >&2` printed (exit code 0)"),
    ("docs/faults.md:23", "exit code 1"),
    ("docs/faults.md:32", "scripts/absent.sh is not an executable program"),
    ("docs/faults.md:32", "no-such-program-here is not on PATH"),
    ("docs/faults.md:37", "this line is not in README.md"),
    ("docs/faults.md:42", "this line is not in README.md (after the lines before it)"),
    ("docs/faults.md:53", "does not compile"),
    ("docs/faults.md:57", "the program's exit code is 4"),
    ("docs/faults.md:62", "not JSON"),
    ("docs/faults.md:72", "an indented code block"),
]

result = subprocess.run([sys.executable, str(here / "run_blocks.py"), "--source", str(here / "faults"), *sys.argv[1:]],
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
print(result.stdout)
failures = [line.strip() for line in result.stdout.split("\n") if line.startswith("  FAILED ")]
faults = []
for where, says in EXPECTED:
    found = [f for f in failures if f.startswith(f"FAILED {where}:") or f.startswith(f"FAILED {where} ")]
    if not any(says in f for f in found):
        faults.append(f"no failure of {where} saying \"{says}\"")
# The public sample files are not beside faults/: the block that needs them is skipped.
if not any(line.strip().startswith("skipped docs/faults.md:74 (sh): it needs the public sample files")
           for line in result.stdout.split("\n")):
    faults.append("the block of docs/faults.md:74 is not skipped for want of the sample files")
if len(failures) != len(EXPECTED):
    faults.append(f"{len(failures)} failures where {len(EXPECTED)} are expected")
if result.returncode != 1:
    faults.append(f"exit code {result.returncode}, not 1")
for fault in faults:
    print("check_faults: " + fault)
sys.exit(1 if faults else 0)
