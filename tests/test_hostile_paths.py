"""Hostile configuration and vault paths: `..` components, symbolic links to vaults, to
themselves and to nothing, names that are not UTF-8, and FIFOs where files belong. Every call
runs in a child process with a time limit, so a hang fails the test instead of blocking it, and
ends in a result or the vault's own error."""

import json
import os
import subprocess
import sys

import pytest

import kiv
from kivvault import KivVault
from vaultwriter import entry_id, fact, state, vault_fact, write_vault

NOW = "2025-01-01T00:00:00Z"
TIMEOUT = 30
HEAD_INTEGRITY = "substrate: integrity error: head pinax bytes are not 64 lowercase hex digits"
MALFORMED_META = "substrate: substrate error: malformed meta file in cella"
LOOP = "Too many levels of symbolic links (os error 40)"

CHILD = """
import json, os, sys
import kiv
args = json.loads(sys.argv[1])
if "config_bytes" in args:
    args["config"] = os.fsdecode(bytes.fromhex(args.pop("config_bytes")))
try:
    out = ["ok", kiv.q("/*", now="2025-01-01T00:00:00Z", **args)]
except Exception as e:
    # kiv's failures are ValueErrors of its own classes (kiv.VaultError, ...).
    out = ["ValueError" if isinstance(e, kiv.Error) else type(e).__name__, str(e)]
print(json.dumps(out))
"""


def call(cwd=None, env=None, **args):
    """Runs kiv.q("/*", **args) in a child; returns ["ok", result] or [exception type, text]."""
    base = {k: v for k, v in os.environb.items() if k not in (b"KIV_CONFIG", b"XDG_DATA_HOME")}
    base[b"PYTHONPATH"] = os.fsencode(os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__))))
    for k, v in (env or {}).items():
        base[k.encode()] = os.fsencode(v)
    try:
        proc = subprocess.run([sys.executable, "-c", CHILD, json.dumps(args)], cwd=cwd, env=base,
                              capture_output=True, timeout=TIMEOUT, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail(f"kiv.q hung with {args}")
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")[-3000:]
    return json.loads(proc.stdout)


def no_vault(path):
    return ["ValueError", f"not found: no kiv vault at {path} (run `kiv init` first)"]


@pytest.fixture
def place(tmp_path):
    """A vault with one profile at tmp/vault, and a HOME without configuration."""
    b = KivVault()
    b.profile("p")
    b.write(tmp_path)
    (tmp_path / "home").mkdir()
    (tmp_path / "sub").mkdir()
    return tmp_path


def config_naming(place, vault, name="config.toml"):
    p = place / name
    p.write_text(f"vault = {json.dumps(str(vault))}\n")
    return str(p)


def test_vault_paths_through_dots_and_links(place):
    vault = place / "vault"
    os.symlink(vault, place / "link")
    os.symlink(place / "loop", place / "loop")
    os.symlink(place / "nothing", place / "dangling")
    (place / "other").mkdir()
    os.symlink(vault / "cella", place / "other" / "cella")
    home = {"HOME": str(place / "home")}
    cases = [
        (place / "sub" / ".." / "vault", ["ok", ["p"]]),
        (place / "missing" / ".." / "vault", None),
        (place / "link", ["ok", ["p"]]),
        (place / "loop", None),
        (place / "dangling", None),
        (place / "other", ["ok", ["p"]]),
        (f"{place}/vault/cella/..", ["ok", ["p"]]),
    ]
    for path, expected in cases:
        got = call(env=home, config=config_naming(place, path))
        assert got == (expected or no_vault(path)), path
    # A relative vault path is taken from the working directory, `..` included.
    assert call(cwd=place / "sub", env=home, config=config_naming(place, "../vault")) == [
        "ok", ["p"]]


def test_configuration_files_that_are_not_files(place):
    home = place / "home"
    env = {"HOME": str(home)}
    default_vault = no_vault(home / ".local/share/kiv/vault")
    os.symlink(place / "c-loop", place / "c-loop")
    os.symlink(place / "nothing", place / "c-dangling")
    (place / "c-dir").mkdir()
    os.mkfifo(place / "c-fifo")
    assert call(env=env, config=str(place / "c-loop")) == ["ValueError", "io: " + LOOP]
    assert call(env=env, config=str(place / "c-dangling")) == default_vault
    assert call(env=env, config=str(place / "c-dir")) == [
        "ValueError", "io: Is a directory (os error 21)"]
    # A FIFO that nobody writes reads as an empty file: the defaults apply.
    assert call(env=env, config=str(place / "c-fifo")) == default_vault
    assert call(env=dict(env, KIV_CONFIG=str(place / "c-fifo"))) == default_vault


def test_names_that_are_not_utf8(place):
    home = place / "home"
    odd = os.fsdecode(os.fsencode(str(place)) + b"/\xff\xfe")
    # A vault found through XDG_DATA_HOME and a configuration through KIV_CONFIG, both under a
    # directory whose name is not UTF-8.
    write_vault(os.path.join(odd, "kiv", "vault"), states=[state(
        vault_fact(), fact("kiv/profile", entry_id(1), {"name": "q"}),
        fact("core/path", entry_id(1), {"path": "profiles/q", "linked": True}))])
    env = {"HOME": str(home), "XDG_DATA_HOME": odd}
    assert call(env=env) == ["ok", ["q"]]
    config = os.path.join(odd, "c.toml")
    with open(config, "w") as f:
        f.write(f"vault = {json.dumps(str(place / 'vault'))}\n")
    assert call(env=dict(env, KIV_CONFIG=config)) == ["ok", ["p"]]
    # A vault directory that is not UTF-8 and holds no vault is named in the message with the
    # undecodable bytes shown as U+FFFD.
    missing = os.fsdecode(os.fsencode(str(place)) + b"/\xff")
    assert call(env={"HOME": str(home), "XDG_DATA_HOME": missing}) == no_vault(
        f"{place}/\ufffd/kiv/vault")
    # A str argument that cannot be encoded as UTF-8 raises the host's own encoding error.
    got = call(env={"HOME": str(home)}, config_bytes=os.fsencode(config).hex())
    assert got[0] == "UnicodeEncodeError"


def head_state_deposit(vault):
    with open(vault / "cella" / "pinakes" / "head") as f:
        return vault / "cella" / "deposita" / f.read()


@pytest.mark.parametrize("target, expected", [
    ("head", HEAD_INTEGRITY),
    ("meta", MALFORMED_META),
    ("bytes", "substrate: integrity error: state {state}"),
    ("index.db", "substrate: index error: disk I/O error"),
])
def test_fifo_in_place_of_a_vault_file(place, target, expected):
    vault = place / "vault"
    config = config_naming(place, vault)
    deposit = head_state_deposit(vault)
    path = {"head": vault / "cella" / "pinakes" / "head", "meta": deposit / "meta",
            "bytes": deposit / "bytes", "index.db": vault / "index.db"}[target]
    if path.exists():
        path.unlink()
    os.mkfifo(path)
    assert call(config=config) == ["ValueError", expected.format(state=deposit.name)]


@pytest.mark.parametrize("target", ["head", "deposit", "meta"])
def test_symbolic_link_loops_inside_the_vault(place, target):
    vault = place / "vault"
    config = config_naming(place, vault)
    deposit = head_state_deposit(vault)
    path = {"head": vault / "cella" / "pinakes" / "head", "deposit": deposit,
            "meta": deposit / "meta"}[target]
    if path.is_dir():
        os.rename(path, str(path) + ".away")
    else:
        path.unlink()
    os.symlink(path, path)
    assert call(config=config) == ["ValueError", "substrate: substrate error: " + LOOP]


DEEP_CHILD = """
import json, resource, sys
import kiv
config = sys.argv[1]
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
out = [kiv.q(q, config=config, now="2025-01-01T00:00:00Z")
       for q in ("^ @| count()", "//*<dir> @| count()", "//*<file> @| count()")]
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base
print(json.dumps([out, grown * 1024]))
"""


def test_a_very_deep_file_path_builds_in_linear_memory(tmp_path):
    # One file 100,000 directories deep (a 200 KB path). Directories used to be keyed by their
    # whole prefix, which took memory quadratic in the path length (gigabytes at 80 KB).
    depth = 100_000
    b = KivVault()
    b.profile("p")
    b.file("deep", "d/" * depth + "f.md")
    config = b.write(tmp_path)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))
    try:
        proc = subprocess.run([sys.executable, "-c", DEEP_CHILD, config], env=env,
                              capture_output=True, timeout=120, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail("a deep path did not build in time")
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")[-3000:]
    results, grown = json.loads(proc.stdout)
    assert results == [[1], [depth], [1]]
    # The path's text is 0.2 MB; a node per directory is a few hundred bytes at most.
    assert grown < 256 << 20
