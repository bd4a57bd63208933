"""extract_kinematics: the replays of an assembly as NumPy arrays that view the kinematics
model's tracks, checked against the CSV tables of `vlxdoc kinematics`."""

import csv
import gc
import json
import os
import re
import subprocess
import sys
import tracemalloc

import numpy as np
import pytest

import vlxcommondocument
import vlxcommondocument._testing as testing

VLXDOC = os.environ.get("VLXDOC", "vlxdoc")
IDENTITY = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]


def safe(alias):
    """An alias as `vlxdoc kinematics` puts it in a file name."""
    name = "".join(c if c.isascii() and (c.isalnum() or c in "-_.") else "_" for c in alias) or "_"
    return "_" + name[1:] if name.startswith(".") else name


def vlxdoc_tables(path, folder):
    """The tables of `vlxdoc kinematics path --out folder`, in the order it writes them:
    ((product, replay, moved), file name, (n, 13) array), every number read with float(),
    which reads the shortest round-trip text exactly."""
    run = subprocess.run(
        [VLXDOC, "kinematics", str(path), "--out", str(folder)], check=True, capture_output=True, text=True
    )
    tables = []
    for line in run.stdout.splitlines():
        written, moved, replay, product = re.fullmatch(r"(.*)  \d+ samples of (.*) in (.*) \((.*)\)", line).groups()
        with open(written, newline="") as file:
            rows = list(csv.reader(file))
        assert rows[0] == ["time"] + [f"v{k}" for k in range(12)]
        array = np.array([[float(text) for text in row] for row in rows[1:]], dtype=np.float64).reshape(-1, 13)
        tables.append(((product, replay, moved), os.path.basename(written), array))
    assert sorted(name for _, name, _ in tables) == sorted(os.listdir(folder))
    return tables


def assert_same_bits(array, expected):
    assert array.dtype == np.float64 and array.shape == expected.shape
    assert np.array_equal(array.view(np.uint64), expected.view(np.uint64))


def write_document(path, root, replays=(), kind="CATProduct"):
    document = {"format": "vlx-document", "version": 1, "class": kind, "root": root}
    if replays:
        document["replays"] = list(replays)
    path.write_text(json.dumps(document))
    return path


def samples(count, x=0.0):
    return [[0.25 * k] + IDENTITY + [x + k, -0.0, 2.5e-300] for k in range(count)]


def assert_matches_vlxdoc(tables, path, folder):
    """The arrays, in order, equal vlxdoc's tables bit for bit; gives vlxdoc's keys and file names."""
    expected = vlxdoc_tables(path, folder)
    assert len(tables) == len(expected)
    for array, (_, _, table) in zip(tables.values(), expected):
        assert_same_bits(array, table)
    return [key for key, _, _ in expected], [name for _, name, _ in expected]


def test_every_sample_equals_the_vlxdoc_tables_bit_for_bit(session, robot_cell, tmp_path):
    tables = vlxcommondocument.extract_kinematics(session.open(robot_cell))
    assert len(tables) == 3
    assert all(isinstance(key, tuple) and [type(part) for part in key] == [str] * 3 for key in tables)
    keys, names = assert_matches_vlxdoc(tables, robot_cell, tmp_path / "tables")
    assert list(tables) == keys
    assert names == ["__".join(safe(part) for part in key) + ".csv" for key in keys]
    assert ("Robot", "Cycle", "Wrist.1") in tables


def test_the_arrays_are_read_only_views_of_one_model(session, robot_cell):
    tables = vlxcommondocument.extract_kinematics(session.open(robot_cell))
    arrays = list(tables.values())
    owner = arrays[0].base
    for array in arrays:
        assert array.base is owner  # no array in between: the model's owner itself
        assert not array.flags.owndata and not array.flags.writeable
        assert array.flags.c_contiguous and array.strides == (13 * 8, 8)
        with pytest.raises(ValueError):
            array[0, 0] = 1.0
        with pytest.raises(ValueError):
            array.setflags(write=True)
    # Two reads of a track are the same memory; the tracks are apart.
    key = next(iter(tables))
    assert np.shares_memory(tables[key], tables[key][:, 0])
    assert tables[key].__array_interface__["data"][0] == tables[key][:, 0].__array_interface__["data"][0]
    for i, a in enumerate(arrays):
        for b in arrays[i + 1 :]:
            assert not np.shares_memory(a, b)
    # The arrays alone hold the owner: it goes with the last of them.
    del array, a, b
    assert sys.getrefcount(owner) == 2 + len(arrays)
    del tables, arrays
    assert sys.getrefcount(owner) == 2


def test_no_copy_of_the_samples_is_made(session, tmp_path):
    count = 40000  # 4 MB of samples
    path = write_document(
        tmp_path / "Big.json",
        {"partNumber": "Big", "children": [{"instance": "Arm.1", "component": {"partNumber": "Arm"}}]},
        [{"alias": "Run", "channels": [{"productMove": "Arm.1", "samples": samples(count)}]}],
    )
    document = session.open(path)
    tracemalloc.start()
    try:
        tables = vlxcommondocument.extract_kinematics(document)
        _, extracted = tracemalloc.get_traced_memory()
        array = tables[("Big", "Run", "Arm.1")]
        assert array.shape == (count, 13)
        # What Python and NumPy allocated for the extraction is far below the samples'
        # bytes; a copy of them, made the same way, is seen.
        assert extracted < array.nbytes // 20
        tracemalloc.reset_peak()
        copy = np.array(array)
        _, copied = tracemalloc.get_traced_memory()
        assert copied >= array.nbytes
    finally:
        tracemalloc.stop()
    assert_same_bits(copy, np.array(samples(count), dtype=np.float64))
    assert array[-1, 0] == 0.25 * (count - 1) and array[-1, 10] == count - 1


@pytest.mark.parametrize("closing", ["document", "session", "document and session"])
def test_the_arrays_stay_valid_after_closing(robot_cell, tmp_path, closing):
    with vlxcommondocument.Session() as session:
        document = session.open(robot_cell)
        tables = vlxcommondocument.extract_kinematics(document)
        if "document" in closing:
            document.close()
        if "session" in closing:
            session.close()
        del document
        gc.collect()
        if "session" in closing:
            # The arrays hold nothing of the host, only their model.
            assert (testing.live_objects(), testing.live_references()) == (0, 0)
    gc.collect()
    # Memory given back by then would be taken again by an extraction of other samples of
    # the same sizes, and the arrays would read those.
    channels = [{"productMove": f"Arm.{k}", "samples": samples(1201, x=-1.0)} for k in range(3)]
    arms = [{"instance": f"Arm.{k}", "component": {"partNumber": "Arm"}} for k in range(3)]
    other = write_document(
        tmp_path / "Other.json", {"partNumber": "Other", "children": arms}, [{"alias": "Run", "channels": channels}]
    )
    with vlxcommondocument.Session() as session:
        others = vlxcommondocument.extract_kinematics(session.open(other))
    assert [array.shape for array in others.values()] == [(1201, 13)] * 3
    keys, _ = assert_matches_vlxdoc(tables, robot_cell, tmp_path / "tables")
    assert list(tables) == keys


ARM = {"instance": "Arm.1", "component": {"partNumber": "Arm"}}


@pytest.mark.parametrize(
    "root, replays, kind",
    [
        ({"partNumber": "Cell", "children": [ARM]}, [], "CATProduct"),
        ({"partNumber": "Cell", "children": [ARM]}, [{"alias": "Idle"}], "CATProduct"),
        ({"partNumber": "Cell", "children": [ARM]}, [{"alias": "Else", "channels": [{"kind": "other"}]}], "CATProduct"),
        ({"partNumber": "Cell"}, [], "CATProduct"),
    ],
    ids=["no replays", "a replay without channels", "a replay of another kind of channel", "a lone root"],
)
def test_an_assembly_whose_replays_move_nothing_gives_an_empty_dict(session, tmp_path, root, replays, kind):
    path = write_document(tmp_path / "Cell.json", root, replays, kind)
    assert vlxcommondocument.extract_kinematics(session.open(path)) == {}


def test_a_new_part_document_gives_an_empty_dict(session, tmp_path):
    assert vlxcommondocument.extract_kinematics(session.new("Part", tmp_path / "Part.json")) == {}


def test_a_channel_without_samples_is_an_empty_view(session, tmp_path):
    path = write_document(
        tmp_path / "Cell.json",
        {"partNumber": "Cell", "children": [ARM]},
        [{"alias": "Run", "channels": [{"productMove": "Arm.1"}]}],
    )
    tables = vlxcommondocument.extract_kinematics(session.open(path))
    array = tables[("Cell", "Run", "Arm.1")]
    assert array.shape == (0, 13) and array.dtype == np.float64
    assert type(array.base).__name__ == "PyCapsule" and not array.flags.owndata and not array.flags.writeable


def test_products_of_one_name_get_keys_apart_in_vlxdoc_order(session, tmp_path):
    # Two files whose roots share the part number "Arm", each moving its root.
    for name, x in (("ArmA", 0.0), ("ArmB", 100.0)):
        write_document(
            tmp_path / f"{name}.json",
            {"partNumber": "Arm"},
            [{"alias": "Cycle", "channels": [{"productMove": "Arm", "samples": samples(3, x=x)}]}],
        )
    path = write_document(
        tmp_path / "Cell.json",
        {
            "partNumber": "Cell",
            "children": [{"instance": "A.1", "file": "ArmA.json"}, {"instance": "B.1", "file": "ArmB.json"}],
        },
    )
    tables = vlxcommondocument.extract_kinematics(session.open(path))
    assert list(tables) == [("Arm", "Cycle", "Arm"), ("Arm-2", "Cycle", "Arm")]
    assert tables[("Arm", "Cycle", "Arm")][0, 10] == 0.0 and tables[("Arm-2", "Cycle", "Arm")][0, 10] == 100.0
    keys, names = assert_matches_vlxdoc(tables, path, tmp_path / "tables")
    assert keys == [("Arm", "Cycle", "Arm")] * 2
    assert names == ["Arm__Cycle__Arm.csv", "Arm__Cycle__Arm-2.csv"]


CINEMATIC = "VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentCinematic.cpp"
STRUCTURE = "VLXCommon/VLXCommonDocument.m/src/VLXCommonDocumentStructure.cpp"


@pytest.mark.parametrize(
    "operation, fault, call, key, parameters, file",
    [
        ("CATIDocRoots::GiveDocRoots", "fail", "VLXGetProduct", "VLXNULLPointer", ["pListRoots"], STRUCTURE),
        (
            "CATIAlias::GetAlias",
            "fail",
            "VLXTraverseAndExtractCinematicData",
            "VLXNULLPointer",
            ["pIVorlixReplay"],
            CINEMATIC,
        ),
        (
            "CATIReplay::GetChannel",
            "raise_host_error",
            "VLXTraverseAndExtractCinematicData",
            "VLXCAAError",
            ["InjectedFault", "fault injected into CATIReplay::GetChannel"],
            "",  # a host error is converted without a place
        ),
        (
            "CATIProduct::GetChildren",
            "raise_other",
            "VLXTraverseAndExtractCinematicData",
            "VLXCatchUnknownError",
            ["VLXGetChildrenProduct"],
            STRUCTURE,
        ),
        (
            "CATIReplayChannelProductMove::GetMovedProduct",
            "null",
            "VLXTraverseAndExtractCinematicData",
            "VLXNULLPointer",
            ["ispFeature"],
            "Runtime/VLXCommonFeature/src/VLXFeatureAlias.cpp",
        ),
    ],
)
def test_a_fault_on_a_host_operation_of_the_walk_raises_vlx_error(
    session, robot_cell, operation, fault, call, key, parameters, file
):
    document = session.open(robot_cell)
    testing.plan_fault(operation, fault)
    with pytest.raises(vlxcommondocument.VlxError) as raised:
        vlxcommondocument.extract_kinematics(document)
    testing.clear_faults()
    error = raised.value
    assert (error.call, error.key, error.parameters, error.severity, error.file) == (call, key, parameters, 1, file)
    assert error.line == -1 if not file else error.line > 0
    assert str(error) and parameters[-1] in str(error)
    # Nothing was kept of the failed walk: a second extraction gives every table whole.
    tables = vlxcommondocument.extract_kinematics(document)
    assert [array.shape[0] for array in tables.values()] == [1201] * 3


def test_a_walk_of_too_many_steps_is_refused(session, tmp_path):
    # 10001 children of distinct products: the walk would list them 10001 times each.
    children = [{"instance": f"C{k}.1", "component": {"partNumber": f"C{k}"}} for k in range(10001)]
    path = write_document(tmp_path / "Wide.json", {"partNumber": "Wide", "children": children})
    with pytest.raises(ValueError, match="steps"):
        vlxcommondocument.extract_kinematics(session.open(path))
    # 10001 instances of one part: listed once, walked.
    write_document(tmp_path / "Part.json", {"partNumber": "Part"})
    shared = [{"instance": f"P.{k}", "file": "Part.json"} for k in range(10001)]
    path = write_document(tmp_path / "Shared.json", {"partNumber": "Shared", "children": shared})
    assert vlxcommondocument.extract_kinematics(session.open(path)) == {}


def test_misuse_raises_python_errors(robot_cell):
    with pytest.raises(TypeError):
        vlxcommondocument.extract_kinematics(str(robot_cell))
    with vlxcommondocument.Session() as session:
        document = session.open(robot_cell)
        document.close()
        with pytest.raises(ValueError, match="closed"):
            vlxcommondocument.extract_kinematics(document)
        stale = session.open(robot_cell)
    with pytest.raises(RuntimeError, match="closed"):
        vlxcommondocument.extract_kinematics(stale)
