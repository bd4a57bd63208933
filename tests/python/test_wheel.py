"""The package of pyproject.toml: the wheel that `python3 -m build --no-isolation --wheel`
makes of a copy of the source tree, installed into a fresh virtual environment (with the
system's site packages, for NumPy), imported from another folder and running the example
there as the build's module runs it; and `pip install --no-build-isolation .` into another.

The CMake build folder is kept in this test's folder between runs (VLX_WHEEL_BUILD_DIR),
so that a second run builds only what changed."""

import os
import pathlib
import shutil
import subprocess
import sys
import zipfile

import pytest

from conftest import ROBOT_CELL, SOURCE_DIR

WORK = pathlib.Path.cwd() / "wheel"
EXAMPLE = SOURCE_DIR / "examples" / "python" / "speeds.py"
VERSION = os.environ["VLX_PROJECT_VERSION"]


def environment(**more):
    """The build's environment without the build's module on the path, at most 4 jobs."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VLX_CMAKE_ARGS")}
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    env.update(more)
    return env


def run(command, **kwargs):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)
    assert done.returncode == 0, f"{command}: {done.returncode}\n{done.stdout[-4000:]}\n{done.stderr[-4000:]}"
    return done.stdout


@pytest.fixture(scope="module")
def source():
    """A copy of the source tree without build folders, as a fresh clone holds it."""
    copy = WORK / "source"
    shutil.rmtree(copy, ignore_errors=True)
    ignored = shutil.ignore_patterns(".git", "build", "node_modules", "*.egg-info", "__pycache__")
    shutil.copytree(SOURCE_DIR, copy, ignore=ignored, symlinks=True)
    return copy


def fresh_environment(name):
    folder = WORK / name
    shutil.rmtree(folder, ignore_errors=True)
    run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", folder])
    return folder / "bin" / "python"


def check_installed(python, tmp_path):
    """The installed package, from another folder: its version, its files, the example."""
    where = tmp_path / "elsewhere"
    where.mkdir()
    said = run([python, "-c", "import vlxcommondocument as v; print(v.__version__); print(v.__file__)"], cwd=where,
               env=environment())
    version, file = said.split()
    assert version == VERSION
    package = pathlib.Path(file).parent
    assert package.name == "vlxcommondocument" and package.parent.name == "site-packages"
    assert pathlib.Path(python).parent.parent in package.parents
    assert (package / "__init__.pyi").is_file() and (package / "py.typed").is_file()
    assert os.access(package / "vlxdoc-import-step", os.X_OK)
    # The example, as the build's module runs it.
    installed = run([python, EXAMPLE, ROBOT_CELL], cwd=where, env=environment())
    built = run([sys.executable, EXAMPLE, ROBOT_CELL], cwd=where)
    assert installed == built and "3 moved products" in installed
    # The import finds its program beside the module: a missing file is the import's own refusal.
    probe = "import vlxcommondocument as v, sys\ntry:\n    v.import_step(sys.argv[1], sys.argv[2])\nexcept RuntimeError as e:\n    print(e)\n"
    said = run([python, "-c", probe, where / "none.stp", where / "out"], cwd=where, env=environment())
    assert said.strip() and "was not found beside the module" not in said, said


def test_the_wheel_installs_and_runs_the_example(source, tmp_path):
    dist = WORK / "dist"
    shutil.rmtree(dist, ignore_errors=True)
    run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", dist, source],
        env=environment(VLX_WHEEL_BUILD_DIR=str(WORK / "cmake")))
    (wheel,) = dist.glob("vlxcommondocument-*.whl")
    assert wheel.name.startswith(f"vlxcommondocument-{VERSION}-")
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        program = archive.getinfo("vlxcommondocument/vlxdoc-import-step")
        assert (program.external_attr >> 16) & 0o111, "the import program is not executable in the wheel"
    for name in ("__init__.pyi", "py.typed", "vlxdoc-import-step", "libVLXCommonDocument.so.0"):
        assert f"vlxcommondocument/{name}" in names
    assert any(n.startswith("vlxcommondocument/__init__.") and n.endswith(".so") for n in names)
    python = fresh_environment("venv-wheel")
    run([python, "-m", "pip", "install", "--no-index", "--no-deps", wheel], env=environment())
    check_installed(python, tmp_path)


def test_pip_installs_the_source_tree(source, tmp_path):
    python = fresh_environment("venv-pip")
    run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", source],
        env=environment(VLX_WHEEL_BUILD_DIR=str(WORK / "cmake-pip")))
    check_installed(python, tmp_path)
