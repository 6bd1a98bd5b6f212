"""Hostile configuration files and vault files: documents that would exhaust the stack or take
unbounded time, files that never end, crafted index databases, read-only vaults and paths with
NUL bytes. Each call that could crash runs in a child process with a time limit, and ends in a
result or a clean error."""

import json
import os
import subprocess
import sys

import pytest

import kiv
from kivvault import KivVault
from vaultwriter import entry_id, fact, state, write_vault

NOW = "2025-01-01T00:00:00Z"
TIMEOUT = 30

CHILD = """
import json, sys
import kiv
try:
    out = ["ok", kiv.q(sys.argv[1], config=sys.argv[2], now="2025-01-01T00:00:00Z")]
except Exception as e:
    out = [type(e).__name__, str(e)]
print(json.dumps(out))
"""


def call(config, query="/*", wrap=()):
    """kiv.q(query, config=config) in a child (its command line after `wrap`); ["ok", result]
    or [exception type, text]."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))
    try:
        proc = subprocess.run([*wrap, sys.executable, "-c", CHILD, query, str(config)], env=env,
                              capture_output=True, timeout=TIMEOUT, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail(f"kiv.q hung with {config}")
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")[-3000:]
    return json.loads(proc.stdout)


@pytest.fixture
def vault(tmp_path):
    """A vault with one profile and a jot with content at tmp/vault; returns its config path."""
    b = KivVault()
    b.profile("p")
    b.jot("p", 1, text="some text")
    return b.write(tmp_path)


CONTENT = "//*<jot>::"  # reads the content of each jot


def config_error(detail):
    return ["ConfigError", "substrate: config.toml: " + detail]


def test_configurations_that_used_to_crash_or_run_away(tmp_path):
    deep = config_error("values nest more than 64 levels deep")
    cases = [
        ("x = " + "[" * 7000, deep),
        ("x = " + "{a = " * 5000 + "1" + "}" * 5000, deep),
        ("a." * 20000 + "a = 1", deep),
        ("x = {" + ", ".join(f"k{i} = 1" for i in range(5000)) + "}",
         config_error("lines too long and too full of values to read")),
        ("a." * 100000 + "a = 1", config_error("the file is larger than 65536 bytes")),
    ]
    for text, expected in cases:
        path = tmp_path / "config.toml"
        path.write_text('vault = "/nonexistent"\n' + text + "\n")
        assert call(path) == expected, text[:40]


def test_configuration_that_never_ends(tmp_path):
    os.symlink("/dev/zero", tmp_path / "config.toml")
    assert call(tmp_path / "config.toml") == config_error("the file is larger than 65536 bytes")


@pytest.mark.parametrize("target, expected", [
    ("head", "substrate: integrity error: head pinax bytes are not 64 lowercase hex digits"),
    ("meta", "substrate: substrate error: malformed meta file in cella"),
    ("bytes", "substrate: integrity error: state {state}"),
])
def test_vault_files_that_never_end(vault, tmp_path, target, expected):
    cella = tmp_path / "vault" / "cella"
    state_hash = (cella / "pinakes" / "head").read_text()
    path = {"head": cella / "pinakes" / "head", "meta": cella / "deposita" / state_hash / "meta",
            "bytes": cella / "deposita" / state_hash / "bytes"}[target]
    path.unlink()
    os.symlink("/dev/zero", path)
    assert call(vault) == ["VaultError", expected.format(state=state_hash)]


def test_a_foreign_file_as_configuration_is_quoted_only_briefly(tmp_path):
    path = tmp_path / "passwd"
    path.write_text("root:x:0:0:root:/root:/bin/bash\n" + "user:x:1000:1000::/home/user:/bin/sh\n")
    with pytest.raises(kiv.ConfigError) as e:
        kiv.q("/*", config=str(path))
    assert str(e.value) == ('substrate: config.toml: line 1: missing key-value separator `=` in '
                            '"root:x:0:0:root:/root:/bin/bash"')


def test_nul_bytes_in_paths_are_refused(vault, tmp_path):
    with pytest.raises(kiv.ConfigError, match="^io: embedded null byte$"):
        kiv.q("/*", config=vault + "\0.toml")
    path = tmp_path / "nul.toml"
    path.write_text('vault = "%s\\u0000/elsewhere"\n' % (tmp_path / "vault"))
    with pytest.raises(kiv.ConfigError,
                       match="^substrate: config.toml: the vault path contains a NUL"):
        kiv.q("/*", config=str(path))


def crafted_index(path, kind):
    """Turns the current index.db at `path` into a crafted one, or replaces it by garbage."""
    if kind == "garbage":
        with open(path, "wb") as f:
            f.write(b"not a database " * 1000)
        return
    import sqlite3
    db = sqlite3.connect(path)
    if kind == "endless view":
        # Still current for the head, and no lookup of an entry (as reading content does)
        # ever finishes.
        db.executescript("""
            DROP TABLE entries;
            CREATE VIEW entries AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)
            SELECT 'e' || i AS id, NULL AS fs_ctime_ns, NULL AS fs_mtime_ns,
              NULL AS fs_birthtime_ns, NULL AS fs_mode, NULL AS source_path, 0 AS ingested_at_ns
            FROM n;""")
    elif kind == "trigger":
        db.executescript("""
            CREATE TRIGGER t AFTER INSERT ON facts BEGIN
              INSERT INTO facts (entry_id, kind, body, state_ns) SELECT * FROM facts; END;""")
    db.commit()
    db.close()


@pytest.mark.parametrize("kind", ["garbage", "endless view", "trigger"])
def test_an_index_that_is_not_ours_is_rebuilt(vault, tmp_path, kind):
    index = tmp_path / "vault" / "index.db"
    sound = call(vault, CONTENT)
    assert sound[0] == "ok"
    crafted_index(index, kind)
    assert call(vault, CONTENT) == sound
    assert call(vault, CONTENT) == sound
    import sqlite3
    db = sqlite3.connect(index)
    assert db.execute("SELECT count(*) FROM sqlite_schema WHERE type IN ('view', 'trigger')"
                      ).fetchone() == (0,)


def test_an_index_that_is_not_ours_behind_a_link_is_left_alone(vault, tmp_path):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.write_bytes(b"some other file")
    os.symlink(elsewhere, tmp_path / "vault" / "index.db")
    assert call(vault) == ["ok", ["p"]]
    assert call(vault, CONTENT)[0] == "ok"
    assert elsewhere.read_bytes() == b"some other file"


def read_only_call(config, vault_dir, query="/*"):
    """call(config, query) with `vault_dir` read-only: by permissions, or for root (whom
    permissions do not stop) by a read-only bind mount in a mount namespace of the child's own."""
    if os.geteuid() != 0:
        for d, dirs, files in os.walk(vault_dir):
            for name in files + dirs:
                os.chmod(os.path.join(d, name), 0o555 if name in dirs else 0o444)
        os.chmod(vault_dir, 0o555)
        try:
            return call(config, query)
        finally:
            for d, dirs, _ in os.walk(vault_dir):
                os.chmod(d, 0o755)
    probe = subprocess.run(["unshare", "-m", "mount", "--bind", "-o", "ro", str(vault_dir),
                            str(vault_dir)], capture_output=True, check=False)
    if probe.returncode != 0:
        pytest.skip("no way to make a directory read-only for root here")
    script = 'mount --bind -o ro "$1" "$1" && shift && exec "$@"'
    return call(config, query,
                wrap=["unshare", "-m", "sh", "-c", script, "sh", str(vault_dir)])


def test_a_read_only_vault_whose_index_is_behind(vault, tmp_path):
    root = tmp_path / "vault"
    sound = call(vault, CONTENT)
    write_vault(root, states=[state(fact("kiv/profile", entry_id(99), {"name": "q"}),
                                    fact("core/path", entry_id(99),
                                         {"path": "profiles/q", "linked": True}))])
    before = (root / "index.db").read_bytes()
    assert read_only_call(vault, root) == ["ok", ["p", "q"]]
    assert (root / "index.db").read_bytes() == before
    # Without any index.db at all, and with a current one that is not ours.
    (root / "index.db").unlink()
    assert read_only_call(vault, root) == ["ok", ["p", "q"]]
    assert not (root / "index.db").exists()
    assert call(vault, CONTENT) == sound
    crafted_index(root / "index.db", "endless view")
    assert read_only_call(vault, root, CONTENT) == sound
