#!/usr/bin/env bash
# Runs every test program of a built preset (default: debug) under valgrind's memcheck;
# fails on any error or leak. Our replaced operator new stays in charge
# (nouserintercepts), so the allocation-failure tests run under memcheck too. Death
# tests fork and abort by design and are left out. The STEP reader's child processes
# crash by design in the import's tests: what valgrind would print of them is left out
# (--child-silent-after-fork), while an error of theirs still ends them with status 99,
# which fails their test.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-debug}"
status=0
for program in $(find "build/$preset/tests" -type f -name '*_tests' -perm -u+x | sort); do
  echo "== $program"
  valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
           --show-leak-kinds=definite,indirect --child-silent-after-fork=yes \
           --soname-synonyms=somalloc=nouserintercepts \
           --suppressions=tests/import/valgrind.supp \
           "$program" --gtest_filter='-*OverReleas*:*Death*' --gtest_brief=1 || status=1
done
exit "$status"
