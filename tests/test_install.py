"""The package as users get it: its type stubs, its metadata, and `pip install`.

The install test compiles the whole project in Release mode, which takes many minutes, so it
runs only when KIV_TEST_INSTALL=1 is set.
"""

import importlib.util
import os
import re
import subprocess
import sys
import textwrap
import zipfile

import pytest

import kiv
from kivvault import KivVault

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))
needs_mypy = pytest.mark.skipif(importlib.util.find_spec("mypy") is None,
                                reason="mypy is not installed (Debian package python3-mypy)")

GOOD = """\
    import datetime
    from typing import List

    import kiv
    from kiv import q

    results = kiv.q("= 1 + 1", config="c.toml", profile=None, at="~1", now="2026-01-01")
    for r in results:
        if isinstance(r, datetime.datetime):
            print(r.year)
        elif isinstance(r, datetime.timedelta):
            print(r.total_seconds())
        elif isinstance(r, dict):
            print(sorted(r))
        elif isinstance(r, str):
            print(r.upper())
    names: List[str] = [str(x) for x in q(expr="/*")]
    version: str = kiv.__version__
"""

BAD = """\
    import kiv

    kiv.q(1)
    kiv.q("/*", "config.toml")
    kiv.q("/*", bogus="x")
    kiv.q("/*", config=b"x")
    n: int = kiv.q("/*")
    v: int = kiv.__version__
"""


@needs_mypy
def test_stubs_type_check_strictly(tmp_path):
    (tmp_path / "good.py").write_text(textwrap.dedent(GOOD))
    (tmp_path / "bad.py").write_text(textwrap.dedent(BAD))
    env = dict(os.environ, MYPYPATH=PACKAGE_PARENT)
    r = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir",
                        str(tmp_path / "cache"), "good.py", "bad.py"],
                       capture_output=True, text=True, env=env, cwd=tmp_path, check=False)
    errors = [line.split(":")[:2] for line in r.stdout.splitlines() if ": error: " in line]
    # Every misuse in bad.py is caught, and nothing in good.py.
    assert errors == [["bad.py", str(n)] for n in range(3, 9)], r.stdout


@needs_mypy
def test_stubs_match_the_module(tmp_path):
    env = dict(os.environ, PYTHONPATH=PACKAGE_PARENT)
    r = subprocess.run([sys.executable, "-m", "mypy.stubtest", "kiv"], capture_output=True,
                       text=True, env=env, cwd=tmp_path, check=False)
    assert r.returncode == 0, r.stdout + r.stderr


def test_package_metadata_matches_the_module():
    with open(os.path.join(ROOT, "pyproject.toml"), encoding="utf-8") as f:
        version = re.search(r'^version = "([^"]+)"$', f.read(), re.M).group(1)
    assert version == kiv.__version__
    for name in ("py.typed", "__init__.pyi", "_kiv.pyi"):
        assert os.path.isfile(os.path.join(os.path.dirname(kiv.__file__), name))


@pytest.mark.skipif(os.environ.get("KIV_TEST_INSTALL") != "1",
                    reason="compiles the project from scratch; set KIV_TEST_INSTALL=1")
def test_pip_install_and_uninstall(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    py = str(venv / "bin" / "python")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "KIV_CONFIG")}
    build = tmp_path / "cmake"   # kept between the wheel and the install: one compile

    def pip(*args):
        return subprocess.run([py, "-m", "pip", *args], cwd=tmp_path, capture_output=True,
                              env=dict(env, KIV_CMAKE_BUILD_DIR=str(build)), text=True,
                              check=False)

    r = pip("wheel", "--no-build-isolation", "--no-deps", "-w", str(tmp_path / "dist"), ROOT)
    assert r.returncode == 0, r.stdout + r.stderr
    wheel, = os.listdir(tmp_path / "dist")
    assert re.fullmatch(r"kiv-0\.3\.2-cp38-abi3-linux_\w+\.whl", wheel)
    with zipfile.ZipFile(tmp_path / "dist" / wheel) as z:
        assert {"kiv/__init__.py", "kiv/_kiv.abi3.so", "kiv/py.typed", "kiv/__init__.pyi",
                "kiv/_kiv.pyi", "kiv/_cli.py", "kiv/__main__.py", "kiv/_ingest.py"} <= set(z.namelist())
        entry_points = z.read("kiv-0.3.2.dist-info/entry_points.txt").decode()
        assert "kiv = kiv._cli:main" in entry_points

    r = pip("install", "--no-build-isolation", ROOT)
    assert r.returncode == 0, r.stdout + r.stderr
    b = KivVault()
    b.profile("default")
    config = b.write(tmp_path / "vault")
    # From another directory, without PYTHONPATH: the installed package answers.
    probe = "import kiv, sys; print(kiv.__file__); print(kiv.q('= 1 + 1', config=sys.argv[1]))"
    r = subprocess.run([py, "-c", probe, config], env=env, cwd=tmp_path, capture_output=True,
                       text=True, check=True)
    assert r.stdout.startswith(str(venv)) and r.stdout.endswith("\n[2]\n")
    r = subprocess.run([py, "-m", "kiv", "q", "/*", "--config", config], env=env, cwd=tmp_path,
                       capture_output=True, text=True, check=False)
    assert (r.returncode, r.stdout, r.stderr) == (0, "default\n", "")
    # The console script does the same.
    r = subprocess.run([str(venv / "bin" / "kiv"), "q", "/*", "--config", config], env=env,
                       cwd=tmp_path, capture_output=True, text=True, check=False)
    assert (r.returncode, r.stdout, r.stderr) == (0, "default\n", "")

    r = pip("uninstall", "-y", "kiv")
    assert r.returncode == 0, r.stdout + r.stderr
    gone = subprocess.run([py, "-c", "import kiv"], env=env, cwd=tmp_path, capture_output=True,
                          check=False)
    assert gone.returncode != 0
