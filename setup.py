"""Builds the kiv package: the C++ extension module is compiled with CMake and Ninja.

    pip install --no-build-isolation .

The metadata lives in pyproject.toml. This file only teaches setuptools how to produce
kiv/_kiv.abi3.so: configure the repository with CMake (Release, no unit tests) in a scratch
directory, build the `_kiv` target, and copy the module into the package. The module uses only
the stable ABI, so the wheel is tagged abi3 and serves every Python 3.8 or later.

Environment:
    KIV_CMAKE_BUILD_DIR  reuse this CMake build directory (faster rebuilds) instead of a
                         temporary one that is removed afterwards
    KIV_BUILD_JOBS       parallel compile jobs (default 2)
    CMAKE, NINJA         the programs to run (default: found on PATH)
"""

import os
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    """Builds every extension of the package with one CMake run."""

    def build_extension(self, ext):
        cmake = os.environ.get("CMAKE") or shutil.which("cmake")
        ninja = os.environ.get("NINJA") or shutil.which("ninja") or shutil.which("ninja-build")
        if not cmake or not ninja:
            raise RuntimeError("building kiv needs cmake and ninja on PATH (run scripts/bootstrap)")
        jobs = os.environ.get("KIV_BUILD_JOBS", "2")
        target = os.path.abspath(self.get_ext_fullpath(ext.name))

        reuse = os.environ.get("KIV_CMAKE_BUILD_DIR")
        scratch = None if reuse else tempfile.mkdtemp(prefix="kiv-cmake-")
        build_dir = os.path.abspath(reuse) if reuse else scratch
        module_dir = os.path.join(build_dir, "module")
        try:
            self._run([cmake, "-S", ROOT, "-B", build_dir, "-G", "Ninja",
                       f"-DCMAKE_MAKE_PROGRAM={ninja}",
                       "-DCMAKE_BUILD_TYPE=Release", "-DKIV_TESTS=OFF", "-DKIV_BENCH=OFF",
                       f"-DPython3_EXECUTABLE={sys.executable}",
                       f"-DKIV_MODULE_DIR={module_dir}"])
            self._run([ninja, "-C", build_dir, f"-j{jobs}", "_kiv"])
            built = os.path.join(module_dir, "_kiv.abi3.so")
            if not os.path.isfile(built):
                raise RuntimeError(f"the build did not produce {built}")
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(built, target)
        finally:
            if scratch is not None:
                shutil.rmtree(scratch, ignore_errors=True)

    def _run(self, command):
        print(" ".join(command), flush=True)
        subprocess.run(command, check=True)


setup(
    ext_modules=[Extension("kiv._kiv", sources=[], py_limited_api=True)],
    cmdclass={"build_ext": CMakeBuild},
    options={
        # One binary for every Python 3.8+, so the wheel says abi3.
        "bdist_wheel": {"py_limited_api": "cp38"},
        # Keep setuptools' own scratch out of `build/`, which is the Makefile's CMake directory.
        "build": {"build_base": "build-setuptools"},
    },
)
