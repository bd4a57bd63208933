"""Sessions, documents and products from Python, checked against vlxdoc on the same files."""

import gc
import json
import os
import pathlib
import re
import shutil
import subprocess
import threading
import weakref

import pytest

import vlxcommondocument as vlx
import vlxcommondocument._testing as testing

from conftest import ROBOT_CELL, SOURCE_DIR

VLXDOC = os.environ.get("VLXDOC")


def vlxdoc(*arguments, expect=0):
    if not VLXDOC:
        pytest.skip("VLXDOC names no built vlxdoc")
    run = subprocess.run([VLXDOC, *map(str, arguments)], capture_output=True, text=True, check=False)
    assert run.returncode == expect, run.stderr
    return run


def document_file(folder, name, root, cls="CATProduct", **members):
    text = {"format": "vlx-document", "version": 1, "class": cls, "root": root, **members}
    (folder / name).write_text(json.dumps(text))
    return folder / name


@pytest.fixture
def shared_assembly(tmp_path):
    """Cell.json holds Sub.json twice; Sub.json holds Leaf.json and a component."""
    document_file(tmp_path, "Leaf.json", {"partNumber": "Leaf"}, cls="CATPart", part={})
    document_file(
        tmp_path,
        "Sub.json",
        {
            "partNumber": "Sub",
            "children": [
                {"instance": "Leaf.1", "file": "Leaf.json", "partNumber": "Leaf"},
                {"instance": "Bolt.1", "component": {"partNumber": "Bolt"}},
            ],
        },
    )
    return document_file(
        tmp_path,
        "Cell.json",
        {
            "partNumber": "Cell",
            "children": [
                {"instance": "Sub.1", "file": "Sub.json", "partNumber": "Sub"},
                {"instance": "Sub.2", "file": "Sub.json", "partNumber": "Sub"},
                {"instance": "Gone.1", "file": "Gone.json", "partNumber": "Gone"},
            ],
        },
    )


# ---- the tree ---------------------------------------------------------------------------


def tree_from_walk(document, expand_all=False):
    """The nodes of walk(), nested and named as `vlxdoc tree --json` names them."""
    folder = pathlib.Path(document.storage_name).parent
    root = None
    stack = []
    seen = set()
    for depth, product in document.root.walk(expand_all=expand_all):
        node = {}
        reference = product.reference
        if depth == 0:
            node.update(partNumber=product.part_number, kind="root", file=pathlib.Path(document.storage_name).name)
        else:
            node.update(instance=product.instance_name, partNumber=product.part_number)
            if reference is None:
                node["kind"] = "notLoaded"
                # The file that the assembly names for it is shown by repr() alone.
                node["file"] = re.search(r"\[not loaded, (.*)\]$", repr(product))[1]
            elif product.is_component:
                node["kind"] = "component"
            else:
                node["kind"] = "reference"
                node["file"] = os.path.relpath(reference.document.storage_name, folder)
        node["children"] = []
        del stack[depth:]
        if stack:
            stack[-1]["children"].append(node)
        else:
            root = node
        stack.append(node)
        # A shared product with children comes again: walk() does not descend into it.
        if reference is not None and reference in seen and not expand_all and product.children:
            node["asAbove"] = True
        if reference is not None:
            seen.add(reference)
    return root


@pytest.mark.parametrize("assembly", ["robot_cell", "shared_assembly"])
def test_walk_gives_the_tree_that_vlxdoc_draws(session, assembly, request):
    path = request.getfixturevalue(assembly)
    document = session.open(path)
    assert tree_from_walk(document) == json.loads(vlxdoc("tree", "--json", path).stdout)
    assert tree_from_walk(document, expand_all=True) == json.loads(
        vlxdoc("tree", "--json", "--expand-all", path).stdout
    )


@pytest.mark.parametrize("assembly", ["robot_cell", "shared_assembly"])
def test_repr_is_the_line_of_vlxdoc_tree(session, assembly, request):
    path = request.getfixturevalue(assembly)
    lines = vlxdoc("tree", "--expand-all", path).stdout.splitlines()
    drawn = [re.sub(r"^[│├└─ ]*", "", line) for line in lines]
    walked = [repr(product) for _, product in session.open(path).root.walk(expand_all=True)]
    assert walked == drawn


def test_walk_yields_a_shared_product_at_each_instance_and_its_children_once(session, shared_assembly):
    walked = [(depth, product.instance_name) for depth, product in session.open(shared_assembly).root.walk()]
    assert walked[0][0] == 0
    assert walked[1:] == [(1, "Sub.1"), (2, "Leaf.1"), (2, "Bolt.1"), (1, "Sub.2"), (1, "Gone.1")]
    sub1, sub2 = session.open(shared_assembly).root.children[:2]
    assert sub1 != sub2 and sub1.reference == sub2.reference and hash(sub1.reference) == hash(sub2.reference)
    # Walking an instance starts at it.
    assert [(d, p.instance_name) for d, p in sub2.walk()] == [(0, "Sub.2"), (1, "Leaf.1"), (1, "Bolt.1")]


def test_walk_pairs_kept_or_let_go_stay_as_yielded(session, shared_assembly):
    root = session.open(shared_assembly).root
    names = [(depth, product.instance_name) for depth, product in root.walk()]
    # Pairs held while the walk goes on are not filled again; nor are their products.
    kept = list(root.walk())
    assert [(depth, product.instance_name) for depth, product in kept] == names
    walk = root.walk()
    first = next(walk)
    second = next(walk)
    assert first is not second and (first[0], second[0]) == (0, 1)
    assert [first[1].part_number, second[1].instance_name] == ["Cell", "Sub.1"]
    # A product referred to weakly and let go is freed while the walk goes on (the walk
    # holds its last pair until the next one).
    watched = weakref.ref(next(walk)[1])
    assert watched() is not None and watched().instance_name == "Leaf.1"
    assert [(d, p.instance_name) for d, p in walk] == names[3:]
    assert watched() is None


def test_products_navigate_the_assembly(session, robot_cell):
    root = session.open(robot_cell).root
    base, robot, conveyor, fence, *posts = root.children
    assert root.father is None and root.is_reference and not root.is_component and root.reference == root
    assert [c.father for c in root.children] == [root] * 20
    # The fence's posts: one part, each instance placed along the fence line.
    assert [p.instance_name for p in posts] == [f"Post.{k}" for k in range(1, 17)]
    assert {p.reference for p in posts} == {posts[0].reference}
    assert (robot.instance_name, robot.part_number, robot.is_reference, robot.is_component) == (
        "Robot.1",
        "Robot",
        False,
        False,
    )
    shoulder = robot.children[0]
    assert shoulder.is_component and shoulder.reference.part_number == "Shoulder"
    assert fence.reference is None and fence.children == []
    # Not loaded: no file tells whether it is a component.
    assert fence.is_component is None and not fence.is_reference
    # The father is the reference the instance is under, not the instance a walk came through.
    assert shoulder.father == robot.reference and shoulder.father != robot
    assert (shoulder.father.part_number, shoulder.father.is_reference) == ("Robot", True)
    assert base.reference.document.kind == "CATPart" and base.reference.document.part is not None


# ---- documents -------------------------------------------------------------------------


def test_documents_show_what_vlxdoc_info_shows(session, robot_cell):
    document = session.open(robot_cell)
    info = vlxdoc("info", robot_cell).stdout
    fields = dict(re.findall(r"^  (class|storage|read-only|modified|part)\s+(.*)$", info, re.M))
    assert document.kind == fields["class"]
    assert document.storage_name == fields["storage"] == document.display_name
    assert (document.read_only, document.modified) == (fields["read-only"] == "yes", fields["modified"] == "yes")
    assert (document.part is not None) == (fields["part"] == "yes")
    shown = re.findall(r"^  (?:containers)?\s+(\S+) \((\S+), (\d+) members?\)$", info, re.M)
    assert [(c.name, c.type, str(c.member_count)) for c in document.containers] == shown
    assert [c.super_type for c in document.containers] == ["CATFeatCont"] * len(shown)
    # The session holds the assembly's files, each before the assemblies that name it.
    names = [pathlib.Path(d.storage_name).name for d in session.documents]
    assert sorted(names) == sorted(["RobotCell.json", "Base.json", "Robot.json", "Wrist.json", "Controller.json",
                                    "Conveyor.json", "Motor.json", "FencePost.json"])
    assert names[-1] == "RobotCell.json" and names.index("Wrist.json") < names.index("Robot.json")
    assert document in session.documents and session.open(robot_cell) == document


def test_containers_list_their_members_by_type(session, robot_cell):
    document = session.open(robot_cell)
    shown = {}
    for line in vlxdoc("containers", robot_cell, "--members", "CATIConnector").stdout.splitlines():
        if line.startswith("  "):
            shown[label].append(line.strip())
        else:
            label = line.split(":")[0]
            shown[label] = []
    listed = {"root container": document.root_container.members("CATIConnector")}
    listed.update((c.name, c.members("CATIConnector")) for c in document.containers)
    assert listed == shown
    assert listed["root container"] == ["Connector.1", "Connector.2", "Connector.3", "Connector.4"]
    assert document.root_container.members("NoSuchType") == []


def test_modified_state_is_settable(session, robot_cell):
    document = session.open(robot_cell)
    for value in (True, False, True):
        document.modified = value
        assert document.modified is value


def test_read_only_follows_the_file(session, tmp_path):
    copy = shutil.copy(ROBOT_CELL.parent / "Base.json", tmp_path / "Base.json")
    writable = session.open(copy)
    assert not writable.read_only
    writable.close()
    os.chmod(copy, 0o444)
    document = session.open(copy)
    assert document.read_only
    document.modified = True
    with pytest.raises(OSError, match="read-only"):
        document.save()
    assert pathlib.Path(copy).read_bytes() == (ROBOT_CELL.parent / "Base.json").read_bytes()


def test_a_new_document_is_written_by_save_and_reads_back(tmp_path):
    path = tmp_path / "New.json"
    with vlx.Session() as session:
        document = session.new("Part", path)
        assert not path.exists() and document.storage_name == str(path)
        document.save()
        assert path.exists()
    with vlx.Session() as session:
        reopened = session.open(path)
        assert reopened.kind == "CATPart" and not reopened.modified
        assert reopened.root is not None
        assert vlxdoc("check", path).returncode == 0


@pytest.mark.parametrize(
    "kind, name, error",
    [
        ("Drawing", "New.json", "no document of the kind"),
        ("Product", "Base.json", "exists"),
    ],
)
def test_new_refuses_a_kind_the_host_does_not_make_and_an_existing_file(session, tmp_path, kind, name, error):
    (tmp_path / "Base.json").write_text("kept")
    with pytest.raises(ValueError, match=error):
        session.new(kind, tmp_path / name)
    assert (tmp_path / "Base.json").read_text() == "kept" and not (tmp_path / "New.json").exists()


def test_a_closed_document_is_out_of_the_session_and_refuses_use(session, robot_cell):
    document = session.open(robot_cell)
    count = len(session.documents)
    document.close()
    assert document.closed and len(session.documents) == count - 1
    for use in (lambda: document.storage_name, document.save, document.close, lambda: document.root):
        with pytest.raises(ValueError, match="the document is closed"):
            use()


# ---- errors ----------------------------------------------------------------------------


def vlxdoc_record(path):
    """The record that vlxdoc prints for the file, as VlxError's fields."""
    text = vlxdoc("tree", path, expect=1).stderr
    match = re.search(
        r"VLXDocumentOpen failed: (?P<message>.*)\n  key (?P<key>\S+), parameters \[(?P<parameters>.*)\], "
        r"severity (?P<severity>\d+), at (?P<file>.*):(?P<line>\d+)\n(?:  reader: (?P<reason>.*)\n)?",
        text,
    )
    assert match, text
    return {
        "message": match["message"],
        "key": match["key"],
        "parameters": json.loads(f"[{match['parameters']}]"),
        "severity": int(match["severity"]),
        "file": match["file"],
        "line": int(match["line"]),
        "reason": match["reason"] or "",
    }


@pytest.mark.parametrize(
    "content, key, severity",
    [
        (None, "VLXFileOpenFailed", 1),  # no file
        ('{"format": "something else"}', "VLXInvalidFileInput", 0),
        ("not json at all", "VLXInvalidFileInput", 0),
    ],
)
def test_a_refused_open_raises_the_records_fields(session, tmp_path, content, key, severity):
    path = tmp_path / "Document.json"
    if content is not None:
        path.write_text(content)
    with pytest.raises(vlx.VlxError) as raised:
        session.open(path)
    error = raised.value
    record = vlxdoc_record(path)
    # A file read and refused: the text ends with the reader's reason.
    text = f"{record['message']}: {record['reason']}" if key == "VLXInvalidFileInput" else record["message"]
    assert (str(error), error.key, error.parameters, error.severity, error.file, error.line, error.reason) == (
        text,
        record["key"],
        record["parameters"],
        record["severity"],
        record["file"],
        record["line"],
        record["reason"],
    )
    assert (error.key, error.severity, error.call) == (key, severity, "VLXDocumentOpen")
    assert str(path) in error.parameters
    assert (SOURCE_DIR / error.file).is_file() and error.line > 0
    assert isinstance(error, Exception) and not error.silent
    if content is not None:
        assert error.reason and path.read_text() == content


@pytest.mark.parametrize(
    "fault, key, parameters",
    [
        ("raise_host_error", "VLXCAAError", ["InjectedFault", "fault injected into CATIProduct::GetChildren"]),
        ("raise_other", "VLXCatchUnknownError", ["VLXGetChildrenProduct"]),
    ],
)
def test_a_fault_of_the_host_surfaces_as_vlx_error(session, robot_cell, fault, key, parameters):
    root = session.open(robot_cell).root
    robot = root.children[1]
    testing.plan_fault("CATIProduct::GetChildren", fault, on=root)
    assert len(robot.children) == 2  # planned on the root alone
    with pytest.raises(vlx.VlxError) as raised:
        root.children
    error = raised.value
    assert (error.call, error.key, error.parameters, error.severity) == ("VLXGetChildrenProduct", key, parameters, 1)
    with pytest.raises(vlx.VlxError):
        list(root.walk())
    testing.clear_faults()
    assert len(root.children) == 20


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda s: s.open(42), TypeError),
        (lambda s: s.open(b"RobotCell.json"), TypeError),
        (lambda s: s.open(), TypeError),
        (lambda s: s.new(1, "x.json"), TypeError),
        (lambda s: testing.plan_fault("No::Such"), ValueError),
        (lambda s: testing.plan_fault("CATIProduct::GetChildren", "explode"), ValueError),
        (lambda s: testing.plan_fault("CATIProduct::GetChildren", on=s), TypeError),
        (lambda s: testing.plan_fault("CATIProduct::GetChildren", nth_call=-1), ValueError),
    ],
)
def test_usage_errors_raise_type_or_value_errors(session, call, error):
    with pytest.raises(error):
        call(session)


# ---- safety ----------------------------------------------------------------------------


def uses(session, document, robot_cell):
    """The document's root product, and one call of each kind of object of a session."""
    root = document.root
    container = document.root_container
    return root, {
        "Session.documents": lambda: session.documents,
        "Session.open": lambda: session.open(robot_cell),
        "Document.storage_name": lambda: document.storage_name,
        "Document.modified": lambda: setattr(document, "modified", True),
        "Document.save": document.save,
        "Product.children": lambda: root.children,
        "Product.walk": lambda: list(root.walk()),
        "Container.members": lambda: container.members("CATIConnector"),
    }


@pytest.mark.parametrize(
    "make",
    [
        lambda d: d.root.children,
        lambda d: list(d.root.walk(expand_all=True)),
        lambda d: [p.reference for _, p in d.root.walk()] + [p.father for _, p in d.root.walk()],
        lambda d: (d.containers, d.root_container, d.part),
        lambda d: [p.document for _, p in d.root.walk()],
    ],
    ids=["children", "walk", "reference and father", "containers", "documents of products"],
)
def test_objects_that_go_release_their_references_while_the_session_is_open(session, robot_cell, make):
    document = session.open(robot_cell)
    before = (testing.live_objects(), testing.live_references())
    made = make(document)
    assert testing.live_references() > before[1]
    del made
    gc.collect()
    assert (testing.live_objects(), testing.live_references()) == before


def test_objects_that_outlive_their_session_raise_and_hold_nothing(robot_cell):
    with vlx.Session() as session:
        document = session.open(robot_cell)
        walk = document.root.walk()
        next(walk)
        root, calls = uses(session, document, robot_cell)
    assert session.closed
    # Closing released every handle: the host holds nothing although the objects live on.
    assert (testing.live_objects(), testing.live_references()) == (0, 0)
    calls["Product.walk (started)"] = lambda: next(walk)
    for name, call in calls.items():
        with pytest.raises(RuntimeError, match="session is closed"):
            call()
    # repr() says so rather than raise.
    assert (repr(document), repr(root)) == ("<Document (closed)>", "<Product (closed session)>")
    session.close()  # again: nothing to do
    # A new session does not revive the old objects.
    with vlx.Session() as again:
        again.open(robot_cell)
        with pytest.raises(RuntimeError, match="session is closed"):
            document.root


def test_one_session_at_a_time(robot_cell):
    with vlx.Session():
        with pytest.raises(RuntimeError, match="open already"):
            vlx.Session()
    with vlx.Session() as second:
        assert second.open(robot_cell).root.part_number == "RobotCell"


def test_a_session_dropped_without_close_clears_the_host(robot_cell):
    session = vlx.Session()
    session.open(robot_cell)
    assert testing.live_objects() > 0
    del session
    gc.collect()
    assert (testing.live_objects(), testing.live_references()) == (0, 0)
    with vlx.Session() as session:
        assert session.documents == []


def run_in_thread(call):
    outcome = {}

    def target():
        try:
            outcome["value"] = call()
        except BaseException as error:  # noqa: BLE001 - handed back to the test
            outcome["error"] = error

    thread = threading.Thread(target=target)
    thread.start()
    thread.join()
    return outcome


def test_a_call_from_another_thread_raises(session, robot_cell):
    document = session.open(robot_cell)
    root, calls = uses(session, document, robot_cell)
    calls["Session.close"] = session.close
    calls["_testing.plan_fault"] = lambda: testing.plan_fault("CATIProduct::GetChildren")
    for name, call in calls.items():
        outcome = run_in_thread(call)
        assert isinstance(outcome.get("error"), RuntimeError), name
        assert "another thread" in str(outcome["error"]), name
    assert run_in_thread(lambda: (repr(root), repr(document)))["value"] == (
        "<Product (another thread's)>",
        "<Document (another thread's)>",
    )
    # Nothing was changed: the session is still open and usable here.
    assert not session.closed and len(document.root.children) == 20


def test_objects_freed_on_another_thread_are_released_on_the_sessions(robot_cell):
    with vlx.Session() as session:
        document = session.open(robot_cell)
        held = [document.root.children]
        before = testing.live_references()
        run_in_thread(held.clear)  # the last reference of the products goes there
        gc.collect()
        assert not held and testing.live_references() == before  # handed back, not released there
        document.storage_name  # the session's thread releases them at its next call
        assert testing.live_references() < before


# ---- paths -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "call",
    [
        lambda s, d: s.open(str(d / "w.json") + "\0x"),
        lambda s, d: s.new("Product", str(d / "w.json") + "\0x"),
        lambda s, d: vlx.export_gltf(str(ROBOT_CELL) + "\0x", d / "w.glb"),
        lambda s, d: vlx.export_gltf(ROBOT_CELL, str(d / "w.glb") + "\0x"),
        lambda s, d: vlx.view(str(ROBOT_CELL) + "\0x", d / "w.html"),
        lambda s, d: vlx.view(ROBOT_CELL, str(d / "w.html") + "\0x"),
        lambda s, d: vlx.import_step(str(d / "w.stp") + "\0x", d / "out"),
        lambda s, d: vlx.import_step(d / "w.stp", str(d / "out").encode() + b"\0x"),
    ],
    ids=["open", "new", "export_gltf path", "export_gltf out", "view path", "view out", "import_step path",
         "import_step outdir (bytes)"],
)
def test_a_path_holding_nul_is_refused(session, tmp_path, call):
    (tmp_path / "w.json").write_text((ROBOT_CELL.parent / "Base.json").read_text())
    before = sorted(tmp_path.iterdir())
    count = len(session.documents)
    with pytest.raises(ValueError, match="the path holds a NUL character"):
        call(session, tmp_path)
    assert sorted(tmp_path.iterdir()) == before and len(session.documents) == count
