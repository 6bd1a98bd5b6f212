"""Several processes query one vault while another appends states to it. Every call gives the
vault as of some state of the chain or reports SQLite's busy failure, and the index ends exactly
as a rebuild from the chain would make it."""

import json
import os
import shutil
import sqlite3
import subprocess
import sys
import time

import pytest

import kiv
from vaultwriter import entry_id, fact, state, vault_fact, write_vault

NOW = "2025-01-01T00:00:00Z"
BUSY = "substrate: index error: database is locked"
READERS = 3
STATES = 30
TIMEOUT = 600


def profile_facts(n):
    name = f"p{n:02d}"
    return [fact("kiv/profile", entry_id(n + 1), {"name": name}),
            fact("core/path", entry_id(n + 1), {"path": f"profiles/{name}", "linked": True})]


def expected_profiles(k):
    return [f"p{n:02d}" for n in range(k + 1)]


def reader(config, stop):
    """Queries until the stop file appears, then once more; prints one JSON line per call."""
    last = False
    while not last:
        last = os.path.exists(stop)
        try:
            outcome = ["ok", kiv.q("/*", config=config, now=NOW)]
        except ValueError as e:
            outcome = ["ValueError", str(e)]
        print(json.dumps(outcome), flush=True)


def table_rows(db_path):
    db = sqlite3.connect(db_path)
    try:
        return {
            "facts": db.execute(
                "SELECT entry_id, kind, body, state_ns FROM facts ORDER BY seq").fetchall(),
            "entries": db.execute("SELECT * FROM entries ORDER BY id").fetchall(),
            "blobs": db.execute("SELECT * FROM entry_current_blob ORDER BY entry_id").fetchall(),
            "paths": db.execute("SELECT * FROM paths ORDER BY path").fetchall(),
            "head": db.execute("SELECT * FROM vault_state").fetchall(),
            "version": db.execute("PRAGMA user_version").fetchall(),
        }
    finally:
        db.close()


@pytest.mark.parametrize("with_index", [True, False], ids=["indexed", "unindexed"])
def test_readers_and_an_appending_writer(tmp_path, with_index):
    root = tmp_path / "vault"
    write_vault(root, states=[state(vault_fact(), *profile_facts(0))])
    config = tmp_path / "config.toml"
    config.write_text(f'vault = "{root}"\n')
    config = str(config)
    if with_index:
        assert kiv.q("/*", config=config, now=NOW) == expected_profiles(0)
    stop = str(tmp_path / "stop")

    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (
        os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__))),
        os.path.dirname(os.path.abspath(__file__)), env.get("PYTHONPATH")) if p)
    readers = [subprocess.Popen([sys.executable, os.path.abspath(__file__), config, stop],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=env) for _ in range(READERS)]
    try:
        for n in range(1, STATES + 1):
            write_vault(root, states=[state(*profile_facts(n))])
            time.sleep(0.02)
        with open(stop, "w"):
            pass
        outputs = [r.communicate(timeout=TIMEOUT) for r in readers]
    finally:
        for r in readers:
            if r.poll() is None:
                r.kill()
                r.wait()

    for r, (out, err) in zip(readers, outputs):
        assert r.returncode == 0, err[-3000:]
        seen = -1
        outcomes = [json.loads(line) for line in out.splitlines()]
        assert outcomes
        for kind, value in outcomes:
            if kind == "ValueError":
                assert value == BUSY
                continue
            # A whole state of the chain, never a newer one before an older one.
            k = len(value) - 1
            assert value == expected_profiles(k)
            assert k >= seen
            seen = k
        # The last call started after the last state was written.
        assert outcomes[-1] == ["ok", expected_profiles(STATES)]

    # The index that the readers kept up equals one rebuilt from the chain alone.
    fresh = tmp_path / "fresh"
    shutil.copytree(root / "cella", fresh / "cella")
    fresh_config = tmp_path / "fresh.toml"
    fresh_config.write_text(f'vault = "{fresh}"\n')
    assert kiv.q("/*", config=str(fresh_config), now=NOW) == expected_profiles(STATES)
    assert kiv.q("/*", config=config, now=NOW) == expected_profiles(STATES)
    assert table_rows(root / "index.db") == table_rows(fresh / "index.db")


if __name__ == "__main__":
    reader(sys.argv[1], sys.argv[2])
