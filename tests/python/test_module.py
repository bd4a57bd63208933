"""The module's surface: every public name has its type stub and a docstring, and the
stubs name nothing the module lacks."""

import ast
import inspect
import pathlib
import re

import vlxcommondocument as vlx
import vlxcommondocument._testing as testing

STUBS = pathlib.Path(vlx.__file__).with_name("vlxcommondocument.pyi")


def stubbed():
    """The stubs' module-level functions and each class's members (functions, properties, fields)."""
    tree = ast.parse(STUBS.read_text(), filename=str(STUBS))
    functions = {node.name for node in tree.body if isinstance(node, ast.FunctionDef)}
    classes = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            classes[node.name] = {m.name for m in node.body if isinstance(m, ast.FunctionDef)} | {
                m.target.id for m in node.body if isinstance(m, ast.AnnAssign)
            }
    return functions, classes


def public(names):
    return {name for name in names if not name.startswith("_")}


def built():
    """The module's functions and each class's public members, VlxError's fields and _testing's functions."""
    functions = {name for name in public(dir(vlx)) if inspect.isbuiltin(getattr(vlx, name))}
    classes = {name: public(vars(getattr(vlx, name))) for name in public(dir(vlx)) if inspect.isclass(getattr(vlx, name))}
    classes["VlxError"] = {"key", "parameters", "severity", "silent", "file", "line", "call", "reason"}
    classes["_testing"] = {name for name in public(dir(testing)) if inspect.isbuiltin(getattr(testing, name))}
    return functions, classes


def test_every_public_name_has_a_stub_and_every_stub_a_name():
    functions, classes = built()
    stub_functions, stub_classes = stubbed()
    assert stub_functions == functions
    assert set(stub_classes) == set(classes)
    for name, members in classes.items():
        assert public(stub_classes[name]) == members, name


def documented(member):
    """The text of the docstring beyond pybind11's signature line."""
    doc = inspect.getdoc(member) or ""
    if inspect.isbuiltin(member) or inspect.ismethoddescriptor(member) or callable(member):
        first, _, rest = doc.partition("\n")
        return rest.strip() if "(" in first and "->" in first else doc.strip()
    return doc.strip()


def test_every_call_has_a_docstring():
    functions, classes = built()
    missing = [name for name in functions if not documented(getattr(vlx, name))]
    for name, members in classes.items():
        owner = testing if name == "_testing" else getattr(vlx, name)
        if name != "_testing" and not (owner.__doc__ or "").strip():
            missing.append(name)
        if name == "VlxError":
            continue  # its fields are documented in the class's docstring
        for member in members:
            value = getattr(owner, member) if name == "_testing" else vars(owner)[member]
            if not documented(value):
                missing.append(f"{name}.{member}")
    assert not missing, f"no docstring: {missing}"
    assert vlx.__doc__ and testing.__doc__


def stub_signatures():
    """The stubs' signatures, by name ("f" or "Class.f"): each parameter's name, kind and
    default (its source text), self left out."""
    tree = ast.parse(STUBS.read_text(), filename=str(STUBS))

    def signature(node):
        a = node.args
        positional = a.posonlyargs + a.args
        defaults = [None] * (len(positional) - len(a.defaults)) + [ast.unparse(d) for d in a.defaults]
        params = [(p.arg, "positional", d) for p, d in zip(positional, defaults)]
        params += [(p.arg, "keyword", d and ast.unparse(d)) for p, d in zip(a.kwonlyargs, a.kw_defaults)]
        return [p for p in params if p[0] != "self"]

    found = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            found[node.name] = signature(node)
        elif isinstance(node, ast.ClassDef):
            for member in node.body:
                is_property = isinstance(member, ast.FunctionDef) and any(
                    ast.unparse(d) in ("property", f"{member.name}.setter") for d in member.decorator_list
                )
                if isinstance(member, ast.FunctionDef) and not is_property and not member.name.startswith("__"):
                    found[f"{node.name}.{member.name}"] = signature(member)
    return found


def module_signature(function):
    """The parameters of a built function as its pybind11 docstring's signature line gives them."""
    line = (function.__doc__ or "").partition("\n")[0]
    name, _, rest = line.partition("(")
    node = ast.parse(f"def f({rest.rsplit(') ->', 1)[0]}): ...").body[0]
    a = node.args
    defaults = [None] * (len(a.args) - len(a.defaults)) + [ast.unparse(d) for d in a.defaults]
    params = [(p.arg, "positional", d) for p, d in zip(a.args, defaults)]
    params += [(p.arg, "keyword", d and ast.unparse(d)) for p, d in zip(a.kwonlyargs, a.kw_defaults)]
    return [p for p in params if p[0] != "self"]


def test_the_stubs_signatures_are_the_modules():
    """Each stubbed call's parameters (names, order, keyword-only, defaults) are the module's."""
    differ = {}
    for name, stubbed_params in stub_signatures().items():
        owner, _, member = name.rpartition(".")
        if owner == "_testing":
            function = getattr(testing, member)
        elif owner:
            function = getattr(getattr(vlx, owner), member)
        else:
            function = getattr(vlx, member)
        built_params = module_signature(function)
        if built_params != stubbed_params:
            differ[name] = (built_params, stubbed_params)
    assert not differ, differ


def test_the_version_is_the_projects():
    text = (pathlib.Path(__file__).parents[2] / "CMakeLists.txt").read_text()
    version = re.search(r"project\(VLXCommonDocument VERSION ([0-9.]+)", text)[1]
    assert vlx.__version__ == version
