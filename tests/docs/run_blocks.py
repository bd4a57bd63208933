#!/usr/bin/env python3
"""Runs or checks every fenced block of README.md and docs/*.md by its info string.

The convention is docs/architecture.md's ("Blocks of the pages"). Each page's blocks run in
order in one scratch folder of their own: a copy of the tree's examples/, with
tests/gltf/validate.mjs beside it and ../shared (the public sample files) where the tree
has it. A block that needs what this build or machine lacks (the STEP import, the sample
files, Node.js's packages, a loadable Python module) is skipped with a message saying so.
Exits 0 when every block passed or was skipped, 1 when one failed, and prints each
failure with its page, line and what differed.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

TIMEOUT = 120  # seconds, per command run
FENCE = re.compile(r"^( {0,3})(`{3,}|~{3,})(.*)$")
WILDCARD = "..."  # an expected console line that stands for any lines, none included


class Block:
    def __init__(self, page, line, info, lines):
        self.page, self.line, self.info, self.lines = page, line, info, lines

    @property
    def where(self):
        return f"{self.page}:{self.line}"

    @property
    def text(self):
        return "".join(line + "\n" for line in self.lines)


def read_blocks(page, text):
    """The page's fenced blocks, and its faults: a fence left open, an indented code block."""
    blocks, faults = [], []
    lines = text.split("\n")
    i, previous_blank, in_list = 0, True, False
    while i < len(lines):
        line = lines[i]
        match = FENCE.match(line)
        if match:
            indent, fence, info = len(match.group(1)), match.group(2), match.group(3).strip()
            if fence[0] == "`" and "`" in info:
                faults.append(f"{page}:{i + 1}: not a fence (a backtick in its info string)")
            body, j = [], i + 1
            while j < len(lines):
                close = FENCE.match(lines[j])
                if close and close.group(2)[0] == fence[0] and len(close.group(2)) >= len(fence) \
                        and not close.group(3).strip():
                    break
                body.append(lines[j][min(indent, len(lines[j]) - len(lines[j].lstrip(" "))):])
                j += 1
            if j == len(lines):
                faults.append(f"{page}:{i + 1}: a fence that is never closed")
                break
            blocks.append(Block(page, i + 1, info, body))
            i, previous_blank = j + 1, False
            continue
        if re.match(r"^\s*([-*+]|\d+[.)])\s", line):
            in_list = True
        elif not line.strip():
            pass
        elif not line.startswith(" "):
            in_list = False
        if previous_blank and not in_list and line.startswith("    ") and line.strip():
            faults.append(f"{page}:{i + 1}: an indented code block: fence it with an info string")
        previous_blank = not line.strip()
        i += 1
    return blocks, faults


class Page:
    """One page's run: its scratch folder, what the build has, and the messages."""

    def __init__(self, options, page):
        self.options, self.page = options, page
        self.messages, self.failed = [], False
        name = page.replace("/", "-").removesuffix(".md")
        self.work = Path(options.work) / name
        self.tree = self.work / "tree"
        shutil.rmtree(self.work, ignore_errors=True)
        self.tree.mkdir(parents=True)
        source = Path(options.source)
        if (source / "examples").is_dir():
            shutil.copytree(source / "examples", self.tree / "examples", symlinks=True)
        validate = source / "tests" / "gltf" / "validate.mjs"
        if validate.is_file():
            (self.tree / "tests" / "gltf").mkdir(parents=True)
            (self.tree / "tests" / "gltf" / "validate.mjs").symlink_to(validate)
        self.shared = (source / ".." / "shared").resolve()
        if self.shared.is_dir():
            (self.work / "shared").symlink_to(self.shared)
        self.environment = dict(os.environ)
        path = [str(Path(options.vlxdoc).parent)]
        if options.node:
            path.append(str(Path(options.node).parent))
            self.environment["NODE_PATH"] = options.node_modules
        self.environment["PATH"] = os.pathsep.join(path + [self.environment.get("PATH", "")])

    def fail(self, block, text):
        self.failed = True
        self.messages.append(f"FAILED {block.where} ({block.info}): {text}")

    def skip(self, block, why):
        self.messages.append(f"skipped {block.where} ({block.info}): {why}")

    def missing(self, block):
        """Why the block cannot run in this build or on this machine, or None."""
        text = block.text
        if "../shared/data" in text and not (self.shared / "data").is_dir():
            return f"it needs the public sample files, and {self.shared / 'data'} is absent"
        if re.search(r"import[-_]step|ImportStep", text) and not self.options.step_import:
            return "this build has no STEP import (no Open CASCADE)"
        if "validate.mjs" in text and not self.options.node:
            return "this build has no Node.js packages for the glTF validator"
        if block.info == "python" and not self.options.python:
            return "this build has no Python module the interpreter can load"
        return None

    def run(self, command, environment=None):
        return subprocess.run(command, cwd=self.tree, env=environment or self.environment, shell=False,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                              timeout=TIMEOUT)

    def bash(self, script):
        return self.run(["bash", "-e", "-u", "-o", "pipefail", "-c", script])

    # The kinds of block.

    def sh(self, block):
        result = self.bash(block.text)
        if result.returncode != 0:
            self.fail(block, f"exit code {result.returncode}:\n{result.stdout}")

    def console(self, block):
        steps = []  # (command, expected lines)
        for line in block.lines:
            if line.startswith("$ "):
                steps.append((line[2:], []))
            elif not steps:
                return self.fail(block, "its first line is not a command (`$ `)")
            else:
                steps[-1][1].append(line)
        for command, expected in steps:
            while expected and not expected[-1].strip():
                expected.pop()
            result = self.bash(command)
            printed = result.stdout.rstrip("\n").split("\n") if result.stdout.rstrip("\n") else []
            if not matches(expected, printed):
                return self.fail(block, f"`{command}` printed (exit code {result.returncode}):\n"
                                        + "\n".join(printed) + "\nand the page shows:\n" + "\n".join(expected))

    def python(self, block):
        environment = dict(self.environment)
        environment["PYTHONPATH"] = self.options.python_path
        for item in filter(None, self.options.python_environment.split("|")):
            name, _, value = item.partition("=")
            environment[name] = value
        result = self.run([self.options.python, "-c", block.text], environment)
        if result.returncode != 0:
            self.fail(block, f"exit code {result.returncode}:\n{result.stdout}")

    def cpp(self, block):
        flags = read_flags(self.options.cxx_flags)
        source = self.work / f"block-{block.line}.cpp"
        program = self.work / f"block-{block.line}"
        source.write_text(block.text)
        libraries = flags["library"]
        folders = sorted({str(Path(library).parent) for library in libraries})
        command = [flags["compiler"][0], *flags["option"], *(f"-D{d}" for d in flags["define"]),
                   *(f"-I{i}" for i in flags["include"]), str(source), "-o", str(program), *flags["link"],
                   *libraries, *(f"-Wl,-rpath,{folder}" for folder in folders)]
        result = self.run(command)
        if result.returncode != 0:
            return self.fail(block, f"does not compile:\n{shlex.join(command)}\n{result.stdout}")
        if re.search(r"^\s*int\s+main\s*\(", block.text, re.M):
            result = self.run([str(program)])
            if result.returncode != 0:
                self.fail(block, f"the program's exit code is {result.returncode}:\n{result.stdout}")

    def excerpt(self, block, path):
        file = Path(self.options.source) / path
        if not file.is_file():
            return self.fail(block, f"it quotes {path}, which is not a file of the tree")
        quoted = [line.strip() for line in file.read_text().split("\n")]
        at = 0
        for line in block.lines:
            if not line.strip():
                continue
            try:
                at = quoted.index(line.strip(), at) + 1
            except ValueError:
                return self.fail(block, f"this line is not in {path} (after the lines before it):\n{line}")

    def json(self, block):
        try:
            json.loads(block.text)
        except ValueError as error:
            self.fail(block, f"not JSON: {error}")

    def sh_build(self, block):
        """Each program the block names is there: on PATH, a script of the tree (executable),
        or a program of this build folder's preset; another preset's are not looked at, and a
        program of this preset that the block itself builds (`--target NAME`) need not be."""
        source, build = Path(self.options.source), Path(self.options.build)
        try:
            this_build = build.resolve().relative_to(source.resolve()).as_posix()
        except ValueError:
            this_build = None
        built = set(re.findall(r"--target\s+([\w.-]+)", block.text))
        for line in block.lines:
            line = re.sub(r"(^|\s)#.*$", "", line)
            for command in re.split(r"&&|\|\||[|;]", line):
                words = [w for w in shlex.split(command) if w]
                while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
                    words.pop(0)
                if not words:
                    continue
                program = words[0]
                if "/" not in program:
                    if shutil.which(program, path=self.environment["PATH"]) is None:
                        self.fail(block, f"{program} is not on PATH")
                    continue
                if program.startswith("build/"):
                    preset = "/".join(program.split("/")[:2])
                    if preset != this_build:
                        continue
                    if Path(program).name in built:
                        continue
                    file = build / Path(program).relative_to(preset)
                else:
                    file = source / program if not program.startswith("/") else Path(program)
                if not (file.is_file() and os.access(file, os.X_OK)):
                    self.fail(block, f"{program} is not an executable program here ({file})")

    def block(self, block):
        words = block.info.split()
        if not words:
            return self.fail(block, "a fenced block without an info string")
        kind, rest = words[0], words[1:]
        attributes = dict(word.partition("=")[::2] for word in rest if "=" in word)
        if kind == "text" and not rest:
            return
        if kind in ("cpp", "cmake") and list(attributes) == ["excerpt"] and len(rest) == 1:
            return self.excerpt(block, attributes["excerpt"])
        if kind == "sh" and rest == ["build"]:
            return self.sh_build(block)
        runs = {"sh": self.sh, "console": self.console, "python": self.python, "cpp": self.cpp, "json": self.json}
        if kind not in runs or rest:
            return self.fail(block, "an unknown info string (docs/architecture.md lists them)")
        why = self.missing(block)
        if why:
            return self.skip(block, why)
        try:
            runs[kind](block)
        except subprocess.TimeoutExpired as error:
            self.fail(block, f"`{error.cmd}` ran past {TIMEOUT} s")


def matches(expected, printed):
    """Whether the printed lines are the expected ones, an expected `...` line standing for
    any lines (none included)."""
    if not expected:
        return not printed
    if expected[0] == WILDCARD:
        return any(matches(expected[1:], printed[i:]) for i in range(len(printed) + 1))
    return bool(printed) and printed[0] == expected[0] and matches(expected[1:], printed[1:])


def read_flags(path):
    flags = {"compiler": [], "option": [], "define": [], "include": [], "link": [], "library": []}
    for line in Path(path).read_text().split("\n"):
        key, _, value = line.partition(" ")
        if key in flags and value.strip():
            flags[key].append(value.strip())
    return flags


def run_page(options, page):
    text = (Path(options.source) / page).read_text()
    blocks, faults = read_blocks(page, text)
    runner = Page(options, page)
    runner.messages.extend(f"FAILED {fault}" for fault in faults)
    runner.failed = bool(faults)
    for block in blocks:
        runner.block(block)
    return page, len(blocks), runner


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--build", required=True, help="its build folder")
    parser.add_argument("--work", required=True, help="the scratch folders' folder")
    parser.add_argument("--vlxdoc", required=True, help="the built vlxdoc")
    parser.add_argument("--cxx-flags", required=True, help="the flags file of tests/docs/CMakeLists.txt")
    parser.add_argument("--step-import", action="store_true", help="the build has the STEP import")
    parser.add_argument("--node", help="Node.js, where the build has its packages")
    parser.add_argument("--node-modules", help="the build's node_modules folder")
    parser.add_argument("--python", help="the interpreter the module is built for, where it loads")
    parser.add_argument("--python-path", help="the built module's folder")
    parser.add_argument("--python-environment", default="", help="NAME=VALUE|... for the interpreter")
    parser.add_argument("pages", nargs="*", help="pages to run (README.md and docs/*.md unless told)")
    options = parser.parse_args()
    source = Path(options.source)
    pages = options.pages or ["README.md"] + sorted(p.relative_to(source).as_posix()
                                                    for p in (source / "docs").glob("*.md"))
    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for page, count, runner in pool.map(lambda p: run_page(options, p), pages):
            print(f"{page}: {count} blocks{', FAILED' if runner.failed else ''}")
            for message in runner.messages:
                print("  " + message.replace("\n", "\n    "))
            failed |= runner.failed
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
