"""The build step of pyproject.toml: configures and builds the Python module with CMake,
for the interpreter that runs this file, and installs the wheel's layout (the CMake
component "wheel": the package folder vlxcommondocument/ with the module, its stubs,
py.typed, the STEP import's program and the project's shared libraries) where setuptools
makes the wheel from.

The CMake build folder is build_temp's cmake/ (VLX_WHEEL_BUILD_DIR names another), kept
between builds; VLX_CMAKE_ARGS adds arguments to its configure (split as a shell does),
e.g. -DVLX_WITH_NODE=ON for the viewer page, which needs the npm packages of
web/package-lock.json. CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs as for any CMake
build."""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent


def project_version():
    """The version of CMakeLists.txt's project(), which the module's __version__ is too."""
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(\s*VLXCommonDocument\s+VERSION\s+([0-9][0-9.]*)", text, re.MULTILINE)
    if not match:
        raise RuntimeError("CMakeLists.txt: no project(VLXCommonDocument VERSION x.y.z)")
    return match.group(1)


class CMakeBuild(build_ext):
    """Builds the one extension through CMake instead of setuptools' compiler."""

    def run(self):
        if not shutil.which("cmake"):
            raise RuntimeError("building vlxcommondocument needs cmake (Debian: cmake)")
        build = pathlib.Path(os.environ.get("VLX_WHEEL_BUILD_DIR") or pathlib.Path(self.build_temp) / "cmake").resolve()
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython_EXECUTABLE={sys.executable}",
            "-DVLX_WITH_PYTHON=ON", "-DVLX_PYTHON_WHEEL=ON", "-DVLX_INSTALL=OFF",
            "-DVLX_BUILD_TESTS=OFF", "-DVLX_BUILD_BENCHMARKS=OFF", "-DVLX_BUILD_FUZZ_TARGETS=OFF",
            "-DVLX_WITH_NODE=OFF",
        ]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("VLX_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        cache = (build / "CMakeCache.txt").read_text(encoding="utf-8")
        if "VLX_PYTHON_INTERPRETER:INTERNAL=" not in cache:
            raise RuntimeError(f"CMake found no Python module to build for {sys.executable}: "
                               "its configure output above says what is missing")
        subprocess.run(["cmake", "--build", str(build), "--target", "vlxcommondocument"], check=True)
        out = pathlib.Path(self.build_lib).resolve()
        package = out / "vlxcommondocument"
        shutil.rmtree(package, ignore_errors=True)
        subprocess.run(["cmake", "--install", str(build), "--component", "wheel", "--prefix", str(out)], check=True)
        # A wheel holds no links: each library's soname (what the loader asks for) becomes
        # the file itself.
        for link in sorted(package.iterdir()):
            if link.is_symlink():
                target = link.resolve()
                link.unlink()
                if target.parent == package and target.exists():
                    os.replace(target, link)


setup(
    version=project_version(),
    ext_modules=[Extension("vlxcommondocument", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
