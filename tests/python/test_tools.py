"""The tools from Python: the connector clean-up, the STEP import, the glTF export and the
viewer page, checked against what vlxdoc itself does with the same files."""

import json
import math
import os
import pathlib
import shutil
import signal
import stat
import struct
import subprocess
import sys
import threading
import time

import pytest

import vlxcommondocument as vlx
import vlxcommondocument._testing as testing

from conftest import ROBOT_CELL, SOURCE_DIR

VLXDOC = os.environ.get("VLXDOC")
STEP_IMPORT = os.environ.get("VLX_STEP_IMPORT") == "1"
VIEWER_PAGE = os.environ.get("VLX_VIEWER_PAGE") == "1"
AS1 = SOURCE_DIR.parent / "shared" / "data" / "step" / "as1-ac-214.stp"
SMALL_STEP = SOURCE_DIR / "fuzz" / "corpus" / "step_import_fuzzer" / "assembly.stp"

needs_vlxdoc = pytest.mark.skipif(not VLXDOC, reason="VLXDOC names no vlxdoc program")
needs_import = pytest.mark.skipif(not STEP_IMPORT, reason="the STEP import is not built (no Open CASCADE)")
needs_page = pytest.mark.skipif(not VIEWER_PAGE, reason="the viewer page is not built (no Node.js and npm)")


def vlxdoc(*args):
    return subprocess.run([VLXDOC, *map(str, args)], capture_output=True, text=True, check=True).stdout


@pytest.fixture
def cell(tmp_path):
    """A copy of the robot cell's folder (its documents and shapes), to change freely."""
    folder = tmp_path / "robot-cell"
    shutil.copytree(ROBOT_CELL.parent, folder, ignore=shutil.ignore_patterns("generator"))
    return folder


def connectors(path):
    """The aliases of the connectors of the root container, as vlxdoc lists them."""
    lines = vlxdoc("containers", path, "--members", "CATIConnector").splitlines()
    assert lines[0].startswith("root container: ")
    count = int(lines[0].split()[2])
    return [line.strip() for line in lines[1 : 1 + count]]


# ---- clean_connectors -------------------------------------------------------------------


@needs_vlxdoc
@pytest.mark.parametrize(
    "name, dry_run, removed, left",
    [
        ("RobotCell.json", False, 2, ["Connector.3", "Connector.4"]),
        ("RobotCell.json", True, 2, ["Connector.1", "Connector.2", "Connector.3", "Connector.4"]),
        ("Base.json", False, 0, []),
        ("Base.json", True, 0, []),
    ],
)
def test_clean_connectors_removes_the_unused_ones(cell, name, dry_run, removed, left):
    path = cell / name
    before = path.read_bytes()
    with vlx.Session() as session:
        document = session.open(path)
        assert vlx.clean_connectors(document, dry_run=dry_run) == removed
        assert document.modified == (removed > 0 and not dry_run)
        if document.modified:
            document.save()
    assert connectors(path) == left
    if dry_run or removed == 0:
        assert path.read_bytes() == before


def test_clean_connectors_dry_run_leaves_document_and_file(cell):
    path = cell / "RobotCell.json"
    before = path.read_bytes()
    with vlx.Session() as session:
        document = session.open(path)
        assert [vlx.clean_connectors(document, dry_run=True) for _ in range(2)] == [2, 2]
        assert not document.modified
    assert path.read_bytes() == before


def test_clean_connectors_refuses_a_read_only_document_unless_dry_run(cell):
    path = cell / "RobotCell.json"
    path.chmod(stat.S_IRUSR | stat.S_IRGRP)
    with vlx.Session() as session:
        document = session.open(path)
        assert document.read_only
        with pytest.raises(ValueError, match="read-only"):
            vlx.clean_connectors(document)
        assert vlx.clean_connectors(document, dry_run=True) == 2
        assert not document.modified


def test_clean_connectors_of_a_document_of_a_closed_session(cell):
    with vlx.Session() as session:
        document = session.open(cell / "RobotCell.json")
    with pytest.raises(RuntimeError, match="session is closed"):
        vlx.clean_connectors(document)
    with pytest.raises(TypeError):
        vlx.clean_connectors(str(cell / "RobotCell.json"))


@pytest.mark.parametrize("dry_run", [False, True])
def test_a_fault_in_the_clean_up_is_a_vlx_error(cell, dry_run):
    with vlx.Session() as session:
        document = session.open(cell / "RobotCell.json")
        testing.plan_fault("CATInit::GetRootContainer", "null")
        with pytest.raises(vlx.VlxError) as raised:
            vlx.clean_connectors(document, dry_run=dry_run)
        testing.clear_faults()
        error = raised.value
        assert (error.key, error.parameters, error.severity) == ("VLXNULLPointer", ["pRootCont"], 1)
        assert error.call == "VLXCleanUnusedConnectors"
        assert error.file.endswith("VLXCommonDocumentContainer.cpp") and error.line > 0
        assert str(error) == "Null pointer: pRootCont is empty"
        # Nothing was removed: the clean-up after the fault finds both.
        assert not document.modified
        assert vlx.clean_connectors(document) == 2


# ---- export_gltf and view -------------------------------------------------------------------


def glb_header(data):
    magic, version, length = struct.unpack_from("<4sII", data)
    return magic, version, length


@needs_vlxdoc
def test_export_gltf_writes_what_vlxdoc_writes(tmp_path):
    out = tmp_path / "cell.glb"
    exported = vlx.export_gltf(ROBOT_CELL, out)
    data = out.read_bytes()
    assert glb_header(data) == (b"glTF", 2, len(data))
    assert (exported.path, exported.size, exported.warnings) == (str(out), len(data), [])
    assert (exported.nodes, exported.meshes, exported.animations) == (27, 10, 1)
    vlxdoc("export-gltf", ROBOT_CELL, tmp_path / "vlxdoc.glb")
    assert data == (tmp_path / "vlxdoc.glb").read_bytes()
    # One replay alone: the same scene, its one animation.
    assert vlx.export_gltf(str(ROBOT_CELL), tmp_path / "cycle.glb", replay="Cycle").animations == 1
    # A .gltf name: glTF's JSON with its buffer inside, as vlxdoc writes it.
    vlx.export_gltf(ROBOT_CELL, tmp_path / "cell.gltf")
    vlxdoc("export-gltf", ROBOT_CELL, tmp_path / "vlxdoc.gltf")
    text = (tmp_path / "cell.gltf").read_bytes()
    assert text == (tmp_path / "vlxdoc.gltf").read_bytes()
    assert json.loads(text)["buffers"][0]["uri"].startswith("data:application/octet-stream;base64,")


@needs_vlxdoc
@needs_page
def test_export_and_view_take_a_document(session, tmp_path):
    """A Document of the session is exported as its file is: the same bytes as from its path."""
    document = session.open(ROBOT_CELL)
    count = len(session.documents)
    by_document = vlx.export_gltf(document, tmp_path / "document.glb")
    by_path = vlx.export_gltf(ROBOT_CELL, tmp_path / "path.glb")
    assert (tmp_path / "document.glb").read_bytes() == (tmp_path / "path.glb").read_bytes()
    assert (by_document.nodes, by_document.size) == (by_path.nodes, by_path.size)
    if VIEWER_PAGE:
        page = vlx.view(document, tmp_path / "document.html")
        assert page.size == (tmp_path / "document.html").stat().st_size
    assert len(session.documents) == count and not document.closed
    document.close()
    with pytest.raises(ValueError, match="the document is closed"):
        vlx.export_gltf(document, tmp_path / "closed.glb")


def test_view_writes_what_vlxdoc_writes(tmp_path):
    out = tmp_path / "cell.html"
    glb = vlx.export_gltf(ROBOT_CELL, tmp_path / "cell.glb")
    page = vlx.view(ROBOT_CELL, out)
    text = out.read_bytes()
    assert page.size == len(text) > glb.size
    assert text.lstrip().lower().startswith(b"<!doctype html")
    assert (page.nodes, page.meshes, page.animations) == (glb.nodes, glb.meshes, glb.animations)
    vlxdoc("view", ROBOT_CELL, tmp_path / "vlxdoc.html")
    assert text == (tmp_path / "vlxdoc.html").read_bytes()


@pytest.mark.parametrize("name", ["export_gltf", "view"])
@pytest.mark.parametrize(
    "kwargs, error, match",
    [
        ({"replay": "Nope"}, RuntimeError, "has no replay Nope that moves a product \\(its replays: Cycle\\)"),
        ({"replay": ""}, ValueError, "replay"),
    ],
)
def test_export_refuses_an_unknown_replay(tmp_path, name, kwargs, error, match):
    if name == "view" and not VIEWER_PAGE:
        pytest.skip("the viewer page is not built")
    out = tmp_path / ("out.html" if name == "view" else "out.glb")
    with pytest.raises(error, match=match):
        getattr(vlx, name)(ROBOT_CELL, out, **kwargs)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "call, error, match",
    [
        (lambda d: vlx.export_gltf(d / "missing.json", d / "x.glb"), RuntimeError, "VLXDocumentOpen failed"),
        (lambda d: vlx.export_gltf(ROBOT_CELL, d / "no" / "x.glb"), RuntimeError, "could not be written"),
        (lambda d: vlx.view(ROBOT_CELL, d / "x.glb"), ValueError, "ends in .html"),
    ],
)
def test_export_failures_write_nothing(tmp_path, call, error, match):
    if "view" in call.__code__.co_names and not VIEWER_PAGE:
        pytest.skip("the viewer page is not built")
    with pytest.raises(error, match=match):
        call(tmp_path)
    assert list(tmp_path.iterdir()) == []


def test_export_in_a_session_leaves_it_as_it_was(tmp_path, cell):
    with vlx.Session() as session:
        base = session.open(cell / "Base.json")
        before = session.documents
        exported = vlx.export_gltf(cell / "RobotCell.json", tmp_path / "cell.glb")
        assert exported.nodes == 27
        assert session.documents == before == [base]
        # A document that the session holds is exported as it is in memory.
        assert base.storage_name == str(cell / "Base.json")
        assert vlx.export_gltf(cell / "Base.json", tmp_path / "base.glb").nodes == 1
        assert session.documents == [base]
        # Also when the export fails after opening the cell.
        with pytest.raises(RuntimeError, match="no replay Nope"):
            vlx.export_gltf(cell / "RobotCell.json", tmp_path / "none.glb", replay="Nope")
        assert session.documents == [base]


@pytest.mark.parametrize("name", ["export_gltf", "view"])
def test_a_fault_in_the_export_is_a_vlx_error(tmp_path, name):
    if name == "view" and not VIEWER_PAGE:
        pytest.skip("the viewer page is not built")
    testing.plan_fault("CATIDocRoots::GiveDocRoots", "fail")
    with pytest.raises(vlx.VlxError) as raised:
        getattr(vlx, name)(ROBOT_CELL, tmp_path / ("out.html" if name == "view" else "out.glb"))
    error = raised.value
    assert (error.call, error.key, error.parameters, error.severity) == (
        "VLXGetProduct", "VLXNULLPointer", ["pListRoots"], 1)
    assert error.file.endswith(".cpp") and error.line > 0
    assert list(tmp_path.iterdir()) == []


def test_tools_from_another_thread(tmp_path):
    """The export uses the host: from another thread than the open session's it is refused.
    The import runs in a process of its own and needs no session."""
    outcome = {}

    def work():
        try:
            vlx.export_gltf(ROBOT_CELL, tmp_path / "cell.glb")
        except RuntimeError as error:
            outcome["export"] = str(error)
        if STEP_IMPORT:
            outcome["import"] = vlx.import_step(SMALL_STEP, tmp_path / "step").parts

    with vlx.Session():
        thread = threading.Thread(target=work)
        thread.start()
        thread.join()
    assert "another thread" in outcome["export"]
    assert not (tmp_path / "cell.glb").exists()
    if STEP_IMPORT:
        assert outcome["import"] == 1


def test_view_without_the_page_says_why(tmp_path):
    if VIEWER_PAGE:
        pytest.skip("the viewer page is built")
    with pytest.raises(RuntimeError, match="without the viewer page"):
        vlx.view(ROBOT_CELL, tmp_path / "cell.html")


# ---- import_step ---------------------------------------------------------------------------


def open_tree(root):
    with vlx.Session() as session:
        return [(depth, repr(product)) for depth, product in session.open(root).root.walk()]


@needs_import
@needs_vlxdoc
@pytest.mark.parametrize(
    "step, components, counts",
    [
        (SMALL_STEP, False, (2, 1, 4, 0, 1, 12)),
        (SMALL_STEP, True, None),
        (AS1, True, (1, 5, 27, 9, 5, 1536)),
        (AS1, False, None),
    ],
)
def test_import_step_writes_what_vlxdoc_writes(tmp_path, step, components, counts):
    if not step.exists():
        pytest.skip(f"{step} is absent")
    flags = ["--components"] if components else []
    report = vlxdoc("import-step", step, tmp_path / "vlxdoc", *flags).splitlines()
    result = vlx.import_step(step, tmp_path / "py", components=components)
    got = (result.assemblies, result.parts, result.instances, result.components, result.representations,
           result.triangles)
    if counts:
        assert got == counts
    assert report[0] == f"{step}: {got[0]} assemblies, {got[1]} parts, {got[2]} instances, {got[3]} components; " \
                        f"{sum(f.endswith('.json') for f in result.files)} files in {tmp_path / 'vlxdoc'}"
    assert [pathlib.Path(f).relative_to(tmp_path / "py") for f in result.files] == sorted(
        f.relative_to(tmp_path / "vlxdoc") for f in (tmp_path / "vlxdoc").rglob("*") if f.is_file())
    assert result.roots == [line.removeprefix("root: ").replace("/vlxdoc/", "/py/") for line in report if
                            line.startswith("root: ")]
    assert result.warnings == [] and result.skipped_shapes == 0
    # The documents read as vlxdoc's do.
    assert open_tree(result.roots[0]) == open_tree(result.roots[0].replace("/py/", "/vlxdoc/"))


@needs_import
@pytest.mark.parametrize(
    "name, text, partial, match",
    [
        ("not-step.txt", "this is not a STEP file\n", False, "is no STEP file"),
        ("missing.stp", None, False, "missing.stp"),
        # The reader crashes on what loaded of it, in its own process: a refusal, and the
        # interpreter goes on.
        ("crash-null-cartesian-point.stp", "corpus", True, "the STEP reader failed on this file: killed by SIGSEGV"),
    ],
)
def test_import_step_refuses_and_writes_nothing(tmp_path, name, text, partial, match):
    step = tmp_path / name
    if text == "corpus":
        shutil.copy(SMALL_STEP.parent / name, step)
    elif text is not None:
        step.write_text(text)
    with pytest.raises(RuntimeError, match=match):
        vlx.import_step(step, tmp_path / "out", allow_partial=partial)
    assert sorted(p.name for p in tmp_path.iterdir()) == ([name] if text is not None else [])


@needs_import
@needs_vlxdoc
def test_import_step_of_a_damaged_assembly(tmp_path):
    """One assembly usage misspelt: refused, or imported in part with each loss a warning."""
    damaged = tmp_path / "damaged.stp"
    text = SMALL_STEP.read_text()
    last = text.rindex("NEXT_ASSEMBLY_USAGE_OCCURRENCE(")
    damaged.write_text(text[:last] + "NEXT_ASSEMBLY_USAGE_OCCURENCE(" + text[last + 31 :])
    with pytest.raises(RuntimeError, match="did not load whole: #[0-9]+: unknown entity NEXT_ASSEMBLY_USAGE_OCCURENCE"):
        vlx.import_step(damaged, tmp_path / "out")
    assert not (tmp_path / "out").exists()
    result = vlx.import_step(damaged, tmp_path / "out", allow_partial=True)
    assert (result.assemblies, result.parts, result.instances) == (2, 1, 3)
    done = subprocess.run([VLXDOC, "import-step", damaged, tmp_path / "vlxdoc", "--allow-partial"],
                          capture_output=True, text=True, check=True)
    prefix = f"vlxdoc: warning: {damaged}: "
    assert result.warnings == [line.removeprefix(prefix) for line in done.stderr.splitlines()]
    assert len(result.warnings) == 2 and "unknown entity NEXT_ASSEMBLY_USAGE_OCCURENCE" in result.warnings[0]


@needs_import
def test_import_step_into_a_folder_in_use(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    (out / "keep.txt").write_text("mine")
    with pytest.raises(RuntimeError, match="out"):
        vlx.import_step(SMALL_STEP, out)
    assert [p.name for p in out.iterdir()] == ["keep.txt"]


@pytest.mark.parametrize("value", [0.0, -1.0, math.inf, math.nan])
@pytest.mark.parametrize("name", ["linear_deflection", "angular_deflection"])
def test_import_step_wants_positive_deflections(tmp_path, name, value):
    with pytest.raises(ValueError, match=name):
        vlx.import_step(SMALL_STEP, tmp_path / "out", **{name: value})
    assert list(tmp_path.iterdir()) == []


def test_import_step_deflections_reach_the_import(tmp_path):
    if not STEP_IMPORT:
        with pytest.raises(RuntimeError, match="unavailable"):
            vlx.import_step(SMALL_STEP, tmp_path / "out")
        assert list(tmp_path.iterdir()) == []
        return
    coarse = vlx.import_step(SMALL_STEP, tmp_path / "coarse", linear_deflection=5.0, angular_deflection=1.0)
    fine = vlx.import_step(SMALL_STEP, tmp_path / "fine", linear_deflection=0.01, angular_deflection=0.05)
    assert fine.triangles >= coarse.triangles > 0


def processes_naming(text):
    """The pids of the processes whose command line names text (zombies have none)."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if text.encode() in (entry / "cmdline").read_bytes():
                    found.append(int(entry.name))
            except OSError:
                pass
    return found


@needs_import
def test_import_step_interrupted_leaves_no_process_and_no_folder(tmp_path):
    """Ctrl-C during the import: KeyboardInterrupt, the import's program and its reader
    gone, and neither the output folder nor the staging folder left."""
    if not AS1.exists():
        pytest.skip(f"{AS1} is absent")
    step = tmp_path / "input.stp"
    shutil.copy(AS1, step)
    script = ("import sys, vlxcommondocument as vlx\n"
              "vlx.import_step(sys.argv[1], sys.argv[2], linear_deflection=0.001, angular_deflection=0.01)\n")
    child = subprocess.Popen([sys.executable, "-c", script, step, tmp_path / "out"], stderr=subprocess.PIPE,
                             text=True)
    try:
        deadline = time.monotonic() + 20
        while not any(p.name.startswith(".out.import-") for p in tmp_path.iterdir()):
            assert child.poll() is None, child.stderr.read()
            assert time.monotonic() < deadline, "the import never began"
            time.sleep(0.001)
        child.send_signal(signal.SIGINT)
        _, err = child.communicate(timeout=20)
    finally:
        child.kill()
    assert child.returncode != 0 and "KeyboardInterrupt" in err, err
    deadline = time.monotonic() + 10
    while processes_naming(str(tmp_path)) and time.monotonic() < deadline:
        time.sleep(0.01)
    assert processes_naming(str(tmp_path)) == []
    assert [p.name for p in tmp_path.iterdir()] == ["input.stp"]
