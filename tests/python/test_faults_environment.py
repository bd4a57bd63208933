"""Plans of VLX_FAULTS in a Python process: read when the module is imported (the host's
session starts then), acting on the host's calls as in any program, and a text that is
refused ending the interpreter before the script goes on."""

import json
import os
import subprocess
import sys

from conftest import ROBOT_CELL

# Imports the module, opens the example and walks it, printing a line of JSON at each step.
SCRIPT = f"""
import json
print(json.dumps("before the import"), flush=True)
import vlxcommondocument as vlx
print(json.dumps("module"))
with vlx.Session() as session:
    root = session.open({str(ROBOT_CELL)!r}).root
    try:
        print(json.dumps([product.part_number for _, product in root.walk()]))
    except vlx.VlxError as error:
        print(json.dumps({{"call": error.call, "key": error.key, "parameters": error.parameters}}))
"""


def run(plans):
    environment = dict(os.environ)
    environment.pop("VLX_FAULTS", None)
    if plans is not None:
        environment["VLX_FAULTS"] = plans
    return subprocess.run([sys.executable, "-c", SCRIPT], env=environment, capture_output=True, text=True, timeout=60)


def printed(result):
    return [json.loads(line) for line in result.stdout.splitlines()][1:]


def test_without_plans_the_walk_reads_every_product():
    result = run(None)
    assert result.returncode == 0, result.stderr
    lines = printed(result)
    assert lines[0] == "module" and "RobotCell" in lines[1] and len(lines[1]) > 5


def test_a_planned_fault_surfaces_as_vlx_error():
    for plans, expected in [
        (
            "CATIProduct::GetChildren@2:raise-host-error",
            {
                "call": "VLXGetChildrenProduct",
                "key": "VLXCAAError",
                "parameters": ["InjectedFault", "fault injected into CATIProduct::GetChildren"],
            },
        ),
    ]:
        result = run(plans)
        assert result.returncode == 0, result.stderr
        assert printed(result) == ["module", expected], plans


def test_no_list_of_children_is_a_product_without_children():
    # The library's rule: a host giving no list (failing, or null) lists no children.
    everything = printed(run(None))[1]
    for plans in ["CATIProduct::GetChildren@1:fail", "CATIProduct::GetChildren@1:null"]:
        result = run(plans)
        assert result.returncode == 0, result.stderr
        assert printed(result) == ["module", everything[:1]], plans


def test_a_call_never_reached_changes_nothing():
    assert printed(run("CATIProduct::GetChildren@100000")) == printed(run(None))


def test_a_refused_text_ends_the_interpreter_at_the_import():
    result = run("CATIProduct::GetChildren;CATIProduct::GetChilren:null")
    assert result.returncode == 2
    assert result.stderr == (
        'VLX_FAULTS: at byte 25 ("CATIProduct::GetChilren:null"): no operation is named '
        '"CATIProduct::GetChilren"; nearest: CATIProduct::GetChildren\n'
    )
    # What the script printed before the import, nothing after it.
    assert result.stdout == '"before the import"\n'


CHILD = """
import os, subprocess, sys
if sys.argv[1] == "import":
    import vlxcommondocument
print(sorted(name for name in os.environ if name in ("VLX_FAULTS", "VLX_TRACE")), flush=True)
tree = subprocess.run([os.environ["VLXDOC"], "tree", sys.argv[2]], capture_output=True, text=True)
print(tree.returncode, flush=True)
print(tree.stderr, end="")
"""


def test_the_process_whose_session_starts_keeps_the_variables_from_its_children(tmp_path):
    environment = dict(os.environ)
    environment["VLX_FAULTS"] = "CATIProduct::GetChildren@1:raise-host-error"
    environment["VLX_TRACE"] = str(tmp_path / "trace.jsonl")

    def child(mode):
        return subprocess.run([sys.executable, "-c", CHILD, mode, str(ROBOT_CELL)], env=environment,
                              capture_output=True, text=True, timeout=60)

    # Imported, the module's session takes both: vlxdoc runs unplanned, and the trace is
    # the interpreter's alone.
    result = child("import")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[:2] == ["[]", "0"]
    trace = [json.loads(line) for line in (tmp_path / "trace.jsonl").read_text().splitlines()]
    assert trace[0]["kind"] == "start" and trace[-1]["kind"] == "exit"
    assert not [line for line in trace if line["kind"] == "call"]

    # Without the module, no session starts: vlxdoc gets the plan, and writes the trace.
    (tmp_path / "trace.jsonl").unlink()
    result = child("plain")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[:2] == ["['VLX_FAULTS', 'VLX_TRACE']", "1"]
    assert "fault injected into CATIProduct::GetChildren" in result.stdout
    first = json.loads((tmp_path / "trace.jsonl").read_text().splitlines()[0])
    assert first["faults"] == "CATIProduct::GetChildren@1:raise-host-error"
