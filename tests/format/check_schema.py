#!/usr/bin/env python3
"""The document format's JSON Schema, checked by an outside validator (python3-jsonschema).

Every file of examples/, the example of docs/document-format.md, every file that the project's writers make here (the robot
cell's generator, vlxdoc new, vlxdoc clean-connectors, vlxdoc import-step when built
with Open CASCADE) and every input of the reader's fuzz corpus that the reader accepts
validates. Every corpus input that the reader refuses is refused too (by the JSON
parse or by the schema), except those of BEYOND_SCHEMA, which the schema accepts and
the reader refuses for a reason a schema cannot express. The reader's verdict is that
of `vlxdoc check` on a copy of the input.

Exits with 77 (skipped) when python3-jsonschema is missing.
"""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("skipped: python3-jsonschema is not installed (scripts/packages.sh installs it)")
    sys.exit(77)

# The corpus inputs that the reader refuses and the schema accepts: the refusal is beyond
# a schema. Each row: the input, what a schema cannot say, and the reader's reason.
BEYOND_SCHEMA = {
    "lone-surrogate.json": ("a \\u escape that is half of a surrogate pair is no UTF-8 text",
                            "is half of a UTF-16 pair"),
    "cycle-of-fathers.json": ("a cycle of fathers", "form a cycle"),
    "unknown-id.json": ("an id that no feature has", "no feature of the document has the id"),
    "unknown-moved-product.json": ("a moved product that no product of the tree is",
                                   "no product of the document is named"),
    "duplicate-id.json": ("ids unique across the document's containers", "a second feature with the id"),
    "containers-of-one-name.json": ("container names unique in the document", "a second container named"),
    "member-named-twice.json": ("a member named twice (a parsed object keeps one of them)",
                                "a member named twice"),
    "version-not-whole.json": ("the version written as a whole number (to a schema 1.0 is 1)",
                               "expected a whole number"),
    "components-too-deep.json": ("the limit of nesting", "nesting deeper than the limit"),
}


def load(path):
    """The parsed JSON of the file, or None when it is no JSON text (or no UTF-8)."""
    try:
        return json.loads(path.read_bytes())
    except ValueError:  # json.JSONDecodeError and UnicodeDecodeError
        return None


def errors(validator, document):
    return [f"{'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}" for e in validator.iter_errors(document)]


class Check:
    def __init__(self, validator):
        self.validator = validator
        self.failures = []
        self.valid = 0

    def fail(self, text):
        self.failures.append(text)

    def validates(self, path, what):
        document = load(path)
        if document is None:
            self.fail(f"{what} {path}: no JSON text for Python's parser")
            return
        found = errors(self.validator, document)
        if found:
            self.fail(f"{what} {path} does not validate: {found[0]}")
        else:
            self.valid += 1


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def reader_verdict(vlxdoc, seed, scratch):
    """(accepted, the reader's reason) of `vlxdoc check` on a copy of seed."""
    copy = scratch / seed.name
    shutil.copyfile(seed, copy)
    checked = run([vlxdoc, "check", str(copy)])
    if checked.returncode not in (0, 1):
        raise RuntimeError(f"vlxdoc check {copy} exited with {checked.returncode}: {checked.stderr}")
    reasons = [line.strip() for line in checked.stdout.splitlines() if line.strip().startswith("reader: ")]
    return checked.returncode == 0, reasons[0] if reasons else checked.stdout.strip()


def check_corpus(check, corpus, vlxdoc, scratch):
    seeds = sorted(p for p in corpus.iterdir() if p.is_file())
    names = {p.name for p in seeds}
    for name in BEYOND_SCHEMA:
        if name not in names:
            check.fail(f"BEYOND_SCHEMA names {name}, which is no input of {corpus}")
    accepted = refused = 0
    for seed in seeds:
        ok, report = reader_verdict(vlxdoc, seed, scratch)
        document = load(seed)
        found = None if document is None else errors(check.validator, document)
        if ok:
            accepted += 1
            if document is None:
                check.fail(f"{seed.name}: the reader accepts it, Python's parser does not")
            elif found:
                check.fail(f"{seed.name}: the reader accepts it, the schema refuses it: {found[0]}")
            continue
        refused += 1
        if seed.name in BEYOND_SCHEMA:
            what, reason = BEYOND_SCHEMA[seed.name]
            if reason not in report:
                check.fail(f"{seed.name}: the reader's reason is not \"{reason}\" ({what}): {report}")
            if document is None or found:
                check.fail(f"{seed.name} is in BEYOND_SCHEMA, yet the schema refuses it: remove its row")
        elif document is not None and not found:
            check.fail(f"{seed.name}: the reader refuses it, the schema accepts it: {report}")
    print(f"corpus: {accepted} inputs accepted and valid, {refused} refused "
          f"({len(BEYOND_SCHEMA)} of them beyond a schema)")


def check_reference_example(check, source, vlxdoc, scratch):
    """The example at the head of docs/document-format.md: the reader accepts it, and it validates."""
    text = (source / "docs" / "document-format.md").read_text(encoding="utf-8")
    start = text.find("```json\n")
    end = text.find("```", start + 8)
    if start < 0 or end < 0:
        check.fail("docs/document-format.md has no ```json example")
        return
    path = scratch / "reference-example.json"
    path.write_text(text[start + 8:end], encoding="utf-8")
    ok, reason = reader_verdict(vlxdoc, path, scratch / "seeds")
    if not ok:
        check.fail(f"the reader refuses the example of docs/document-format.md: {reason}")
    check.validates(path, "the example of docs/document-format.md")


def check_written(check, args, scratch):
    """The files that the generator and vlxdoc write."""
    cell = scratch / "robot-cell"
    made = run([args.generator, str(cell)])
    if made.returncode != 0:
        check.fail(f"the robot cell's generator failed: {made.stderr}")
    for path in sorted(cell.glob("*.json")):
        check.validates(path, "generated")

    for kind in ("Product", "Part"):
        path = scratch / f"new-{kind}.json"
        made = run([args.vlxdoc, "new", kind, str(path)])
        if made.returncode != 0:
            check.fail(f"vlxdoc new {kind} failed: {made.stderr}")
        check.validates(path, f"vlxdoc new {kind}")

    cleaned = scratch / "cleaned"
    shutil.copytree(args.source / "examples" / "robot-cell", cleaned)
    made = run([args.vlxdoc, "clean-connectors", str(cleaned / "RobotCell.json")])
    if made.returncode != 0:
        check.fail(f"vlxdoc clean-connectors failed: {made.stderr}")
    check.validates(cleaned / "RobotCell.json", "vlxdoc clean-connectors")

    if args.step:
        # A sanitized vlxdoc's leak checker is told of Open CASCADE's own one-time allocations.
        suppressions = f"print_suppressions=0:suppressions={args.source / 'tests' / 'import' / 'lsan.supp'}"
        given = os.environ.get("LSAN_OPTIONS")
        environment = dict(os.environ, LSAN_OPTIONS=f"{given}:{suppressions}" if given else suppressions)
        for options in ([], ["--components"]):
            out = scratch / ("imported" + "".join(options))
            made = run([args.vlxdoc, "import-step", str(args.step), str(out)] + options, env=environment)
            if made.returncode != 0:
                check.fail(f"vlxdoc import-step {' '.join(options)} failed: {made.stderr}")
            files = sorted(out.glob("*.json"))
            if not files:
                check.fail(f"vlxdoc import-step {' '.join(options)} wrote no file")
            for path in files:
                check.validates(path, "imported")
    else:
        print("import-step: not covered (built without Open CASCADE)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", type=pathlib.Path, required=True, help="the project's root")
    parser.add_argument("--vlxdoc", required=True, help="the built vlxdoc")
    parser.add_argument("--generator", required=True, help="the built robot cell generator")
    parser.add_argument("--step", type=pathlib.Path, help="a STEP assembly to import (with Open CASCADE)")
    args = parser.parse_args()

    schema = json.loads((args.source / "docs" / "document-format.schema.json").read_bytes())
    validator_class = jsonschema.validators.validator_for(schema)
    if validator_class is not jsonschema.Draft202012Validator:
        print(f"the schema does not name draft 2020-12 ({schema.get('$schema')})")
        return 1
    validator_class.check_schema(schema)
    check = Check(validator_class(schema))
    print(f"validator: python3-jsonschema from {jsonschema.__file__}")

    for path in sorted((args.source / "examples").rglob("*.json")):
        check.validates(path, "example")
    with tempfile.TemporaryDirectory(prefix="vlx_schema_") as folder:
        scratch = pathlib.Path(folder)
        seeds = scratch / "seeds"
        seeds.mkdir()
        check_corpus(check, args.source / "fuzz" / "corpus" / "document_reader_fuzzer", args.vlxdoc, seeds)
        check_reference_example(check, args.source, args.vlxdoc, scratch)
        check_written(check, args, scratch)

    print(f"{check.valid} files of examples/ and of the writers valid")
    for failure in check.failures:
        print("FAIL:", failure)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
