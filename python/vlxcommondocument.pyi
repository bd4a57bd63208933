"""Documents, assemblies and replays of VLXCommonDocument over the headless host.

Everything happens inside a Session (one per process, used from the thread that made it)::

    with vlxcommondocument.Session() as session:
        document = session.open("RobotCell.json")
        for depth, product in document.root.walk():
            print("  " * depth + repr(product))

A failed library call raises VlxError; an object used after its session closed, or from
another thread, raises RuntimeError.
"""

import os
from collections.abc import Iterator
from typing import Literal

__version__: str
"""The project's version, e.g. "0.1.0"."""

# ---- documents and products ---------------------------------------------------------------

class VlxError(Exception):
    """A library call failed. str(error) is the error kernel's message for the record; for a
    file that was read and refused it ends with ": " and the reader's reason (also in reason)."""

    key: str
    """The record's key, e.g. "VLXNULLPointer"."""
    parameters: list[str]
    """The record's parameters, in order."""
    severity: int
    """0 for a warning, 1 for an error."""
    silent: bool
    """True for a silent record."""
    file: str
    """The source file that made the record."""
    line: int
    """The line of that file."""
    call: str
    """The library function that failed, e.g. "VLXDocumentOpen"."""
    reason: str
    """The host's own reason where it gives one (why its reader refused a file); empty otherwise."""

class Session:
    """The host's session: documents are opened in it, and everything is cleared when it closes.

    Use it as a context manager (or call close()). There is one session per process, used
    from the thread that made it; an object of a closed session raises RuntimeError when used.
    """

    def __init__(self) -> None:
        """Opens the host's session (RuntimeError when one is open already)."""
    def __enter__(self) -> Session: ...
    def __exit__(self, exc_type: object, exc_value: object, traceback: object) -> None:
        """Closes the session; an exception in the block goes on."""
    def close(self) -> None:
        """Releases every object of the session and clears the host's session and the error kernel."""
    @property
    def closed(self) -> bool:
        """True once the session is closed."""
    def open(self, path: str | os.PathLike[str], init_containers: bool = False) -> Document:
        """The document stored at path, opened through VLXDocumentOpen with the files its assembly names.

        A path already open gives that document. With init_containers its "VLXSorvikCAA"
        container is initialised. VlxError when the host cannot open it (the reader's reason
        in the error's reason).
        """
    def new(self, kind: str, path: str | os.PathLike[str]) -> Document:
        """A new empty document of kind ("Product" or "Part"), to be stored at path by save().

        ValueError when the host makes no such kind or a file is at path already.
        """
    @property
    def documents(self) -> list[Document]:
        """The session's documents, in the order they entered it."""

class Document:
    """A document of a session (from Session.open, Session.new or Session.documents)."""

    @property
    def storage_name(self) -> str:
        """The file the document is stored in."""
    @property
    def display_name(self) -> str:
        """The name the host shows for the document."""
    @property
    def kind(self) -> str:
        """The document's class: "CATProduct", "CATPart", ..."""
    @property
    def read_only(self) -> bool:
        """True when the document cannot be saved in place."""
    @property
    def modified(self) -> bool:
        """The document's modified state; settable."""
    @modified.setter
    def modified(self, value: bool) -> None: ...
    @property
    def root(self) -> Product | None:
        """The document's root product (None when it has none)."""
    @property
    def part(self) -> Part | None:
        """The part object of a part document; None for any other document."""
    @property
    def containers(self) -> list[Container]:
        """The document's applicative containers, in the host's order."""
    @property
    def root_container(self) -> Container:
        """The document's root container."""
    def save(self) -> None:
        """Saves the document to its storage name (atomically); OSError with the host's reason when it cannot."""
    def close(self) -> None:
        """Takes the document out of the session; this object cannot be used afterwards (ValueError)."""
    @property
    def closed(self) -> bool:
        """True once close() was called on this object."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class Container:
    """An applicative container of a document (or its root container), as it was when listed."""

    @property
    def name(self) -> str:
        """The container's name."""
    @property
    def type(self) -> str:
        """The container's type."""
    @property
    def super_type(self) -> str:
        """The container's super type."""
    @property
    def member_count(self) -> int:
        """The number of its members, of any type."""
    def members(self, type: str) -> list[str]:
        """The aliases of the container's members of that type (e.g. "CATIConnector"), in its order."""

class Part:
    """The part object of a part document."""

    @property
    def alias(self) -> str:
        """The part's alias."""

class Product:
    """A product of a session: a reference product or an instance of one."""

    @property
    def instance_name(self) -> str:
        """The instance name (empty when the host gives none)."""
    @property
    def part_number(self) -> str:
        """The part number."""
    @property
    def is_reference(self) -> bool:
        """True for a reference product."""
    @property
    def is_component(self) -> bool | None:
        """True when the product's reference is stored in its father's file.

        None for an instance whose reference is not loaded (reference is None, e.g. the
        robot cell's Fence.1): no file tells.
        """
    @property
    def reference(self) -> Product | None:
        """The product's reference product; None when it is not loaded."""
    @property
    def father(self) -> Product | None:
        """The reference product that holds this one in its file; None for a root product.

        For an instance, the reference it is an instance under (its file's root), not the
        instance that a walk came through: Shoulder.1's father is Robot, not Robot.1.
        """
    @property
    def children(self) -> list[Product]:
        """The product's children, in the host's order."""
    @property
    def document(self) -> Document | None:
        """The document that holds the product (None when none does)."""
    def walk(self, expand_all: bool = False) -> Iterator[tuple[int, Product]]:
        """Yields (depth, product) depth first: the product at depth 0, then its children.

        A product shared by several instances has its children walked at its first instance
        only, unless expand_all.
        """
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __repr__(self) -> str:
        """The product as a line of `vlxdoc tree` shows it, e.g. "Robot.1  Robot  [reference, Robot.json]"."""

class _testing:
    """For tests only (``import vlxcommondocument._testing``): the host's counts and fault planning."""

    @staticmethod
    def live_objects() -> int:
        """The host objects alive now."""
    @staticmethod
    def live_references() -> int:
        """The references held on host objects now."""
    @staticmethod
    def plan_fault(
        operation: str,
        fault: Literal["fail", "null", "raise_host_error", "raise_other", "raise_nothing"] = "fail",
        nth_call: int = 0,
        on: Document | Product | None = None,
    ) -> None:
        """Plans a fault on a host operation ("Class::Method"); nth_call 0 for every call, n for the nth from now."""
    @staticmethod
    def clear_faults() -> None:
        """Forgets every planned fault."""
    @staticmethod
    def call_count(operation: str) -> int:
        """The calls of the operation since the last reset_calls()."""
    @staticmethod
    def reset_calls() -> None:
        """Zeroes every call count."""
    @staticmethod
    def operation_names() -> list[str]:
        """Every operation name faults can be planned on."""

# ---- kinematics (arrays) ------------------------------------------------------------------

import numpy
import numpy.typing

def extract_kinematics(document: Document) -> dict[tuple[str, str, str], numpy.typing.NDArray[numpy.float64]]:
    """The recorded motions of the document's assembly as NumPy arrays.

    Builds the kinematics model of the assembly under the document's root and lets the
    library's walk (VLXTraverseAndExtractCinematicData) fill it, as `vlxdoc kinematics`
    does, in the same order. One entry per replay and moved product: the key is (product,
    replay, moved), the aliases that name the tables of `vlxdoc kinematics`; the value a
    read-only float64 array of shape (n, 13), one row per sample: the time (s), then the 12
    position values (rotation column by column, then the translation in mm), as recorded.

    The arrays are no copies: each views its track's buffer in the model, which is their
    base (array.base) and is freed with the last array of the extraction. They stay valid
    after the document is closed and after the session is closed.

    An assembly whose replays move nothing gives an empty dict. Two products of one name
    (two documents whose roots share a part number) are told apart by "-2", "-3", ...
    after the later ones' product name.

    Raises VlxError when a library call fails (nothing is returned of a failed walk),
    ValueError when the document is closed, holds no product assembly, or its walk would
    take more than 10^8 steps, RuntimeError when its session is closed or the call comes
    from another thread than the session's.
    """

# ---- tools --------------------------------------------------------------------------------

def clean_connectors(document: Document, dry_run: bool = False) -> int:
    """Removes the connectors of the document's root container that at most one object points to.

    The library's clean-up (VLXCleanUnusedConnectors), as `vlxdoc clean-connectors` does it:
    each unused connector is detached from its father and deleted, in memory (save() writes
    the document). Returns the number removed. With dry_run, the number that would be
    removed, the document left exactly as it was (the clean-up runs on a copy). A read-only
    document raises ValueError unless dry_run; a failed library call raises VlxError (the
    connectors removed before the failure stay removed).
    """

class Exported:
    """What export_gltf or view wrote."""

    @property
    def path(self) -> str:
        """The file written."""
    @property
    def nodes(self) -> int:
        """The glTF's nodes: one per product of the tree, the root's included."""
    @property
    def meshes(self) -> int:
        """Its meshes: one per part's shape representation, and the marker."""
    @property
    def animations(self) -> int:
        """Its animations: one per replay exported."""
    @property
    def size(self) -> int:
        """The bytes written."""
    @property
    def warnings(self) -> list[str]:
        """What was exported otherwise than asked (a shape that could not be read, ...)."""

def export_gltf(path: Document | str | os.PathLike[str], out: str | os.PathLike[str], replay: str | None = None) -> Exported:
    """Writes the assembly of the document file at path as one glTF file (out: binary, .glb; a
    name ending in .gltf gets glTF's JSON with its buffer inside).

    path is a file's path or a Document of the open Session (its file as it is in memory).
    As `vlxdoc export-gltf`: a node per product, a mesh per part's shape representation, each
    replay (or only the one of alias replay) an animation; written atomically. Within an open
    Session it runs on the session's thread, a file open there is exported as it is in memory,
    and the documents it opened are taken out of the session again. RuntimeError with vlxdoc's
    reason when the assembly cannot be exported (an unknown replay, a file refused) or out
    cannot be written; VlxError when a library call fails.
    """

def view(path: Document | str | os.PathLike[str], out: str | os.PathLike[str], replay: str | None = None) -> Exported:
    """Writes the page of the document file at path (out, .html), as `vlxdoc view` does.

    One HTML page that works opened from disk: the assembly in 3D (export_gltf's glTF, inline),
    its tree, a timeline that plays its replays (or only the one of alias replay), and the
    clashes along them as clash() finds them with its defaults, marked on the timeline and
    listed (a clash that fails leaves them out, with a warning). A name not ending in .html
    raises ValueError; a module built without the page, RuntimeError; path
    and the rest are as export_gltf.
    """

class Clash:
    """What clash() found: a row a contact interval, a row a close approach; pairs are
    indices (i < j) into products."""

    @property
    def products(self) -> list[str]:
        """The products with a shape, by their instance paths from the root ("Robot.1/Shoulder.1"; the root's: "")."""
    @property
    def part_numbers(self) -> list[str]: ...
    @property
    def files(self) -> list[str]:
        """The files of their references."""
    @property
    def pairs(self) -> numpy.typing.NDArray[numpy.int64]:
        """(n, 2): the pair of each contact interval, in the order of the pairs."""
    @property
    def first(self) -> numpy.typing.NDArray[numpy.float64]:
        """(n,): each interval's first time in contact, s."""
    @property
    def last(self) -> numpy.typing.NDArray[numpy.float64]:
        """(n,): its last time in contact, s."""
    @property
    def depths(self) -> numpy.typing.NDArray[numpy.float64]:
        """(n,): its deepest penetration, mm; NaN where none is known."""
    @property
    def contacts(self) -> numpy.typing.NDArray[numpy.int64]:
        """(n,): the most contacts found at one time in it."""
    @property
    def clearance_pairs(self) -> numpy.typing.NDArray[numpy.int64]:
        """(m, 2): each pair that comes closer than the clearance (empty without one)."""
    @property
    def clearance_times(self) -> numpy.typing.NDArray[numpy.float64]:
        """(m,): the time of its closest approach, s."""
    @property
    def distances(self) -> numpy.typing.NDArray[numpy.float64]:
        """(m,): its distance then, mm."""
    @property
    def allowed(self) -> numpy.typing.NDArray[numpy.int64]:
        """(k, 2): the pairs allowed to touch."""
    @property
    def allowed_why(self) -> list[str]:
        """Why each is: "document" (the assembly's allowedContacts), "file" or "parent"."""
    @property
    def first_time(self) -> float: ...
    @property
    def last_time(self) -> float: ...
    @property
    def samples(self) -> int:
        """The times checked."""
    @property
    def step(self) -> float | None: ...
    @property
    def warnings(self) -> list[str]: ...
    @property
    def clashes(self) -> bool:
        """True when a pair that is not allowed touches (vlxdoc clash exits 3)."""

def clash(
    document: Document | str | os.PathLike[str],
    replay: str | None = None,
    clearance: float | None = None,
    step: float | None = None,
) -> Clash:
    """Which products touch along the replays of the document file at document, when and how
    deep, and with clearance (mm) which come closer than it, as `vlxdoc clash` does.

    document is a file's path or a Document of the open Session, as for export_gltf. Every
    product with a shape is placed at each sample time of the replays (only the one of alias
    replay when given), and with step (s) also between them; the pairs allowed to touch (the
    assembly's "allowedContacts", a parent and its child) are left out. ValueError for a
    clearance or step that is no finite number (a negative clearance, a step not positive);
    RuntimeError with vlxdoc's reason when the assembly cannot be checked.
    """

class Imported:
    """What import_step wrote."""

    @property
    def roots(self) -> list[str]:
        """The root assemblies' documents."""
    @property
    def files(self) -> list[str]:
        """Every file written under outdir (documents and .glb shapes), sorted."""
    @property
    def assemblies(self) -> int:
        """Distinct assemblies reached from the roots."""
    @property
    def parts(self) -> int:
        """Distinct parts reached."""
    @property
    def instances(self) -> int:
        """Instances written (a component counts once per use)."""
    @property
    def components(self) -> int:
        """Components written."""
    @property
    def skipped_shapes(self) -> int:
        """Free shapes that are no assembly, left out."""
    @property
    def representations(self) -> int:
        """The parts' shape representations (.glb files) written."""
    @property
    def triangles(self) -> int:
        """The triangles of all of them."""
    @property
    def warnings(self) -> list[str]:
        """What of the file did not load, though the import went on."""

def import_step(
    path: str | os.PathLike[str],
    outdir: str | os.PathLike[str],
    components: bool = False,
    *,
    allow_partial: bool = False,
    linear_deflection: float = 0.5,
    angular_deflection: float = 0.5,
) -> Imported:
    """Turns the STEP assembly at path into host document files in the new folder outdir.

    As `vlxdoc import-step`, through its import program in a child process: a file that
    crashes the reader cannot take the interpreter down; the GIL is released meanwhile and
    Ctrl-C cancels it (KeyboardInterrupt, with no process and no folder left). One document
    per assembly and per part, each part's shape a .glb beside it; components keeps sub-assemblies inside their father's file; allow_partial imports what
    loaded of a damaged assembly (each loss a warning); the deflections (mm, rad) set how
    finely the shapes are tessellated. outdir is written whole or not at all. RuntimeError
    with the import's reason (a file refused, or the import unavailable in this build and
    why); ValueError for a deflection that is not positive and finite. Needs no Session.
    """
