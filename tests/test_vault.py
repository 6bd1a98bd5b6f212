"""Opening vaults, catching their index up and reading past states, through kiv.q."""

import os
import sqlite3

import pytest

import kiv
from vaultwriter import entry_id, fact, state, vault_fact, write_vault

NOW = "2025-01-01T00:00:00Z"


def profile(n, name):
    return [fact("kiv/profile", entry_id(n), {"name": name}),
            fact("core/path", entry_id(n), {"path": f"profiles/{name}", "linked": True})]


@pytest.fixture
def vault(tmp_path):
    """A vault of three states: the protocol, then profile a, then profile b."""
    root = tmp_path / "vault"
    written = write_vault(root, states=[
        state(vault_fact(), created_at_ns=1_700_000_000_000_000_000),
        state(*profile(1, "a"), created_at_ns=1_700_000_100_000_000_000),
        state(*profile(2, "b"), created_at_ns=1_700_000_200_000_000_000),
    ])
    config = tmp_path / "config.toml"
    config.write_text(f'vault = "{root}"\n')
    return root, str(config), written


def q(config, expr="/*", **kwargs):
    return kiv.q(expr, config=config, now=NOW, **kwargs)


def profiles(result):
    return [n for n in result if n in ("a", "b")]


def test_open_indexes_the_chain_once(vault):
    root, config, written = vault
    assert profiles(q(config)) == ["a", "b"]
    db = sqlite3.connect(root / "index.db")
    try:
        assert db.execute("PRAGMA user_version").fetchone() == (2,)
        assert db.execute("SELECT head_hash, fact_count FROM vault_state").fetchone() == (
            written["head"], 5)
        rows = db.execute("SELECT count(*) FROM facts").fetchone()
    finally:
        db.close()
    assert rows == (5,)
    # A second call finds the index current and adds nothing.
    assert profiles(q(config)) == ["a", "b"]
    db = sqlite3.connect(root / "index.db")
    try:
        assert db.execute("SELECT count(*) FROM facts").fetchone() == (5,)
    finally:
        db.close()


def test_at_reads_past_states(vault):
    _, config, written = vault
    assert profiles(q(config, at="~1")) == ["a"]
    assert profiles(q(config, at="~2")) == []
    assert profiles(q(config, at="current")) == ["a", "b"]
    assert profiles(q(config, at=written["states"][1][:10])) == ["a"]
    assert profiles(q(config, at="2023-11-14T22:15:00Z")) == ["a"]


@pytest.mark.parametrize("at, message", [
    ("~3", "not found: chain has no 3 predecessors"),
    ("Current", "substrate: malformed: not a stateref: Current"),
    ("abc123", "substrate: malformed: hash prefix must be 8..=63 hex digits (or 64 for a full hash): abc123"),
    ("2024-13-01", "substrate: malformed: not an ISO-8601 date or date-time: 2024-13-01"),
    ("2000-01-01", "not found: no state at or before 2000-01-01"),
    ("0" * 64, "not found: state " + "0" * 64),
])
def test_at_failures(vault, at, message):
    _, config, _ = vault
    with pytest.raises(ValueError) as e:
        q(config, at=at)
    assert str(e.value) == message


def test_damaged_vaults(tmp_path):
    def attempt(name, **description):
        root = tmp_path / name
        written = write_vault(root, **description)
        config = tmp_path / f"{name}.toml"
        config.write_text(f'vault = "{root}"\n')
        with pytest.raises(ValueError) as e:
            q(str(config))
        return str(e.value), written, root

    message, written, _ = attempt(
        "fact", states=[state(vault_fact())],
        damage=[{"target": {"fact": [0, 0]}, "bytes": "{}"}])
    assert message == "substrate: integrity error: fact " + written["facts"][0][0]

    message, written, _ = attempt(
        "state", states=[state(vault_fact())], damage=[{"target": {"state": 0}, "meta": "size 1\n"}])
    assert message == "substrate: substrate error: malformed meta file in cella"

    message, _, _ = attempt("head", states=[state(vault_fact())], head={"raw": "x" * 64})
    assert message == "substrate: integrity error: head pinax bytes are not 64 lowercase hex digits"

    message, _, root = attempt("headless", states=[state(vault_fact())], head=None)
    assert message == f"not found: no kiv vault at {root} (run `kiv init` first)"
    assert os.path.isdir(root / "cella" / "tmp")


def test_an_entry_with_two_files_shows_its_greatest_path(tmp_path):
    # Path rows are read in table order: the later of the two rows is the lesser path.
    root = tmp_path / "vault"
    write_vault(root, states=[state(
        vault_fact(),
        fact("core/path", entry_id(7), {"path": "space/s/z.md", "linked": True}),
        fact("core/path", entry_id(7), {"path": "space/s/a.md", "linked": True}),
        fact("core/path", entry_id(8), {"path": "space/s/m.md", "linked": True}))])
    config = tmp_path / "config.toml"
    config.write_text(f'vault = "{root}"\n')
    assert q(str(config), "/space/s/*") == ["///s/z.md", "///s/m.md", "///s/z.md"]


def test_a_large_vault_reads_as_a_small_one_and_fails_at_its_first_bad_row(tmp_path):
    # Thousands of fact rows and of nodes: the load decodes them in batches, apart from reading
    # them, and the build makes names and edges side by side.
    from kivvault import KivVault
    kv = KivVault()
    kv.profile("p")
    n = 8200
    # The profile is entry 1, jot i is entry i + 1; every third jot refers to the next one.
    for i in range(1, n + 1):
        refs = [{"entry": entry_id(i + 2), "as": "next"}] if i % 3 == 0 and i < n else []
        kv.jot("p", i, tags=[f"t{i % 7}"], categories=[f"c::{i % 5}"], references=refs,
               todos=[{"raw": f"do {i}", "description": f"do {i}", "importance": 1,
                       "done": i % 2 == 0}])
    config = kv.write(tmp_path)
    assert q(config, "/p/* @| count()") == [n]
    assert q(config, "/p/*::tag @| count()") == [n]
    assert q(config, "//*<jot> @| count()") == [n]
    assert q(config, "/p/*[-1]") == [f"--p--{n}"]
    assert q(config, "/p/*[-1] | :::name") == [str(n)]
    assert q(config, "//*<tag> | :::name @| join(',')") == [",".join(f"t{k}" for k in range(7))]
    assert q(config, "//*<cat> | :::name @| join(',')") == ["c,0,1,2,3,4"]
    assert q(config, "//*<todo && open> @| count()") == [(n + 1) // 2]
    assert q(config, "//*<jot && !orphan> @| count()") == [(n - 1) // 3]

    # The log is read newest first. Of two bad rows, the newer one fails the load, whether the
    # older one has a body that is not JSON or an entry id that is not one.
    index = tmp_path / "vault" / "index.db"
    db = sqlite3.connect(index)
    seqs = [s for (s,) in db.execute(
        "SELECT seq FROM facts WHERE kind = 'jot/index' ORDER BY seq")]
    older, newer = seqs[100], seqs[6000]
    good = dict(db.execute("SELECT seq, entry_id FROM facts WHERE seq IN (?, ?)", (older, newer)))
    bad_body = "substrate: index error: fact body from JSON: "

    def damage(older_how, newer_how):
        for seq, how in ((older, older_how), (newer, newer_how)):
            if how == "body":
                db.execute("UPDATE facts SET body = '{' WHERE seq = ?", (seq,))
            elif how == "id":
                db.execute("UPDATE facts SET entry_id = 'nope' WHERE seq = ?", (seq,))
        db.commit()
        with pytest.raises(ValueError) as e:
            q(config)
        db.execute("UPDATE facts SET body = '{}' WHERE seq IN (?, ?)", (older, newer))
        for seq, entry in good.items():
            db.execute("UPDATE facts SET entry_id = ? WHERE seq = ?", (entry, seq))
        db.commit()
        return str(e.value)

    assert damage("id", "body").startswith(bad_body)
    assert "not a UUID v7 entry id: nope" in damage("body", "id")
    assert damage("body", None).startswith(bad_body)
    assert "not a UUID v7 entry id: nope" in damage(None, "id")
    db.close()
