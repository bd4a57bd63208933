#!/usr/bin/env python3
"""Traces of the library's calls on the example cell, against the golden files beside this
script, and every line of real traces against docs/trace.schema.json.

Each golden file is the normalised trace of one vlxdoc command on examples/robot-cell
(the process's id as 0, serial numbers in the order they first appear, and runs of a
repeated block of operations written once with their number), kept to the calls of the
case. A changed sequence of host calls shows as a diff of the file. To rewrite them all
after a deliberate change, and then read the diff:

    python3 tests/trace/check_traces.py --vlxdoc build/default/tools/vlxdoc/vlxdoc --update

The schema check validates the lines of those runs, of a run whose open fails, and of
trace_sample (every kind of line, the truncated one included). Exits with 77 (skipped)
when python3-jsonschema is missing.
"""

import argparse
import difflib
import json
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
CELL = "examples/robot-cell/RobotCell.json"

# name: the vlxdoc command, and the functions whose calls the golden file keeps (None: all).
CASES = {
    "open": (["tree", CELL], {"VLXDocumentOpen"}),
    "product-walk": (["tree", CELL], None),
    "extraction": (["kinematics", CELL], {"VLXGetProduct", "VLXTraverseAndExtractCinematicData"}),
    "connector-clean-up": (["clean-connectors", "--dry-run", CELL], {"VLXCleanUnusedConnectors"}),
}
MAX_BLOCK = 4


def run_traced(command, trace, env_extra=None):
    env = dict(os.environ)
    env.pop("VLX_FAULTS", None)
    env["VLX_TRACE"] = str(trace)
    env.update(env_extra or {})
    done = subprocess.run(command, cwd=SOURCE, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    lines = [json.loads(line) for line in pathlib.Path(trace).read_text(encoding="utf-8").splitlines()]
    return done.returncode, done.stderr.decode(errors="replace"), lines


def same_but_count(a, b, step):
    return {k: v for k, v in a.items() if k != "count"} == {k: v for k, v in b.items() if k != "count"} and \
        b["count"] == a["count"] + step


def collapse(operations):
    """Runs of a block of up to MAX_BLOCK operations repeated, each time with the counts one
    further: the first block with "repeat": times."""
    out, i = [], 0
    while i < len(operations):
        best = None
        for size in range(1, MAX_BLOCK + 1):
            block = operations[i:i + size]
            if len(block) < size:
                break
            times = 1
            while True:
                nxt = operations[i + times * size:i + (times + 1) * size]
                if len(nxt) < size or not all(same_but_count(block[k], nxt[k], times) for k in range(size)):
                    break
                times += 1
            if times > 1 and (best is None or times * size > best[0] * best[1]):
                best = (times, size)
        if best:
            times, size = best
            out.append({"repeat": times, "operations": operations[i:i + size]})
            i += times * size
        else:
            out.append(operations[i])
            i += 1
    return out


def normalise(lines, functions):
    serials = {0: 0}

    def serial(s):
        return serials.setdefault(s, len(serials))

    kept = []
    for line in lines:
        line = dict(line)
        if line["kind"] == "start":
            line["pid"] = 0
        if line["kind"] == "call" and functions is not None and line["function"] not in functions:
            continue
        for op in line.get("operations", []):
            op["serial"] = serial(op["serial"])
        if line["kind"] == "operation":
            line["serial"] = serial(line["serial"])
        if "operations" in line:
            line["operations"] = collapse(line["operations"])
        kept.append(line)
    return kept


def dump(lines):
    """One line of the trace per line of the file, its operations one per line: JSON that a
    diff reads."""
    out = ["["]
    for n, line in enumerate(lines):
        ops = line.pop("operations", None)
        head = json.dumps(line, ensure_ascii=False)
        if ops is None:
            text = " " + head
        else:
            body = ",\n".join("  " + json.dumps(op, ensure_ascii=False) for op in ops)
            text = " " + head[:-1] + ', "operations": [\n' + body + "\n ]}" if ops else " " + head[:-1] + ', "operations": []}'
        out.append(text + ("," if n + 1 < len(lines) else ""))
    out.append("]")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vlxdoc", required=True)
    parser.add_argument("--sample", help="trace_sample, whose trace holds every kind of line")
    parser.add_argument("--update", action="store_true", help="rewrite the golden files")
    args = parser.parse_args()
    vlxdoc = str(pathlib.Path(args.vlxdoc).resolve())
    failures = []
    checked = []
    with tempfile.TemporaryDirectory() as folder:
        runs = {}
        for name, (command, functions) in CASES.items():
            key = tuple(command)
            if key not in runs:
                trace = pathlib.Path(folder) / f"{name}.jsonl"
                code, err, lines = run_traced([vlxdoc, *command], trace)
                if code != 0:
                    failures.append(f"{name}: vlxdoc {' '.join(command)} exited with {code}: {err}")
                    continue
                runs[key] = lines
                checked.append((name, lines))
            got = dump(normalise(runs[key], functions))
            golden = HERE / "golden" / f"{name}.json"
            if args.update:
                golden.parent.mkdir(exist_ok=True)
                golden.write_text(got, encoding="utf-8")
                print(f"wrote {golden.relative_to(SOURCE)}")
            elif not golden.exists() or golden.read_text(encoding="utf-8") != got:
                want = golden.read_text(encoding="utf-8").splitlines(True) if golden.exists() else []
                diff = "".join(difflib.unified_diff(want, got.splitlines(True), str(golden), "this run", n=2))
                failures.append(f"{name}: the trace differs from {golden.relative_to(SOURCE)}:\n{diff[:20000]}")

        # A failed open: a call line with its record, and the tool's exit.
        code, _, lines = run_traced([vlxdoc, "tree", "no-such-document.json"], pathlib.Path(folder) / "failed.jsonl")
        calls = [line for line in lines if line["kind"] == "call"]
        if code == 0 or not calls or calls[0]["record"] is None or calls[0]["result"] != calls[0]["record"]["key"]:
            failures.append(f"a failed open: expected a call line with its record, got {calls[:1]}")
        checked.append(("failed open", lines))

        # A trace file that cannot be opened: exit 2 before anything runs, with the reason.
        blocked = pathlib.Path(folder) / "not-a-folder"
        blocked.write_text("")
        done = subprocess.run([vlxdoc, "tree", CELL], cwd=SOURCE, env={**os.environ, "VLX_TRACE": str(blocked / "t")},
                              capture_output=True, timeout=60)
        if done.returncode != 2 or b"cannot write the trace file" not in done.stderr or done.stdout:
            failures.append(f"an unwritable trace: exit {done.returncode}, stderr {done.stderr!r}, stdout {done.stdout!r}")

        if args.sample:
            sample = pathlib.Path(folder) / "sample.jsonl"
            subprocess.run([args.sample, str(sample)], check=True, timeout=60)
            lines = [json.loads(line) for line in sample.read_text(encoding="utf-8").splitlines()]
            kinds = {line["kind"] for line in lines}
            if kinds != {"start", "call", "operation", "truncated", "exit"}:
                failures.append(f"trace_sample: expected every kind of line, got {sorted(kinds)}")
            checked.append(("sample", lines))

    if not args.update:
        try:
            import jsonschema
        except ImportError:
            print("skipped the schema: python3-jsonschema is not installed")
            jsonschema = None
        if jsonschema:
            schema = json.loads((SOURCE / "docs" / "trace.schema.json").read_text(encoding="utf-8"))
            validator = jsonschema.Draft202012Validator(schema)
            for name, lines in checked:
                if not lines or lines[0]["kind"] != "start" or lines[-1]["kind"] != "exit":
                    failures.append(f"{name}: a trace starts with its start line and ends with its exit line")
                for n, line in enumerate(lines, 1):
                    for error in validator.iter_errors(line):
                        failures.append(f"{name}, line {n}: {error.message}")
                seqs = [line["seq"] for line in lines if "seq" in line]
                if seqs != sorted(seqs) or len(set(seqs)) != len(seqs):
                    failures.append(f"{name}: seq goes up by line")

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
