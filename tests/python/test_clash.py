"""clash(): the arrays it returns, checked against `vlxdoc clash --format json` on the same
files and options, and the arguments it refuses."""

import json
import math
import os
import subprocess

import numpy
import pytest

import vlxcommondocument as vlx

VLXDOC = os.environ.get("VLXDOC")
needs_vlxdoc = pytest.mark.skipif(not VLXDOC, reason="VLXDOC names no vlxdoc program")


def command_json(path, *options):
    run = subprocess.run([VLXDOC, "clash", str(path), "--format", "json", *map(str, options)],
                         capture_output=True, text=True)
    assert run.returncode in (0, 3), run.stderr
    return json.loads(run.stdout), run.returncode


def rows(found):
    """The command's JSON in the arrays' layout: a row an interval, a row an approach."""
    intervals = [(c["pair"], i) for c in found["contacts"] for i in c["intervals"]]
    approaches = found.get("clearances", [])
    return intervals, approaches


@needs_vlxdoc
@pytest.mark.parametrize("options", [{}, {"clearance": 600}, {"clearance": 600, "step": 0.05}, {"replay": "Cycle"}])
def test_arrays_match_the_command(robot_cell, options):
    found = vlx.clash(robot_cell, **options)
    arguments = [a for key, value in options.items() for a in (f"--{key}", value)]
    expected, code = command_json(robot_cell, *arguments)
    assert found.clashes == (code == 3)
    assert found.products == [p["path"] for p in expected["products"]]
    assert found.part_numbers == [p["partNumber"] for p in expected["products"]]
    assert (found.first_time, found.last_time, found.samples) == tuple(expected["times"][k] for k in ("first", "last", "samples"))
    assert found.step == expected["times"]["step"]
    intervals, approaches = rows(expected)
    assert found.pairs.dtype == numpy.int64 and found.pairs.shape == (len(intervals), 2)
    assert found.pairs.tolist() == [pair for pair, _ in intervals]
    assert found.first.tolist() == [i["first"] for _, i in intervals]
    assert found.last.tolist() == [i["last"] for _, i in intervals]
    assert [None if math.isnan(d) else d for d in found.depths.tolist()] == [i["depth"] for _, i in intervals]
    assert found.contacts.tolist() == [i["contacts"] for _, i in intervals]
    assert found.clearance_pairs.shape == (len(approaches), 2)
    assert found.clearance_pairs.tolist() == [a["pair"] for a in approaches]
    assert found.clearance_times.tolist() == [a["time"] for a in approaches]
    assert found.distances.tolist() == [a["distance"] for a in approaches]
    assert found.allowed.tolist() == [a["pair"] for a in expected["allowed"]]
    assert found.allowed_why == [a["why"] for a in expected["allowed"]]
    assert found.warnings == expected["warnings"]


def test_a_document_of_the_session_is_its_file(session, robot_cell):
    document = session.open(robot_cell)
    before = session.documents
    assert vlx.clash(document, clearance=600).distances.tolist() == vlx.clash(robot_cell, clearance=600).distances.tolist()
    assert session.documents == before, "the documents clash opened are taken out again"


@pytest.mark.parametrize("arguments, error", [
    ({"clearance": -1}, ValueError),
    ({"clearance": math.nan}, ValueError),
    ({"step": 0}, ValueError),
    ({"step": math.inf}, ValueError),
    ({"replay": ""}, ValueError),
    ({"replay": "NoSuchReplay"}, RuntimeError),
])
def test_refuses(robot_cell, arguments, error):
    with pytest.raises(error):
        vlx.clash(robot_cell, **arguments)
