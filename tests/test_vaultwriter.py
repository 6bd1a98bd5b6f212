"""The vault writer tool that the other end-to-end tests build their fixtures with."""

import hashlib
import json

import pytest

from vaultwriter import entry_id, fact, state, vault_fact, write_vault


def read_deposit(root, name):
    d = root / "cella" / "deposita" / name
    return (d / "bytes").read_bytes(), (d / "meta").read_text()


def test_writes_a_readable_chain(tmp_path):
    root = tmp_path / "v"
    result = write_vault(root, blobs=["hello", {"hex": "00ff"}], states=[
        state(vault_fact(), created_at_ns=5),
        state(fact("core/path", entry_id(1), {"path": "a.md", "linked": True, "z": [1, {"y": None}]})),
    ])
    assert len(result["states"]) == 2 and result["head"] == result["states"][1]
    assert (root / "cella" / "pinakes" / "head").read_text() == result["head"]
    for sub in ("deposita", "pinakes", "pinax-locks", "tmp"):
        assert (root / "cella" / sub).is_dir()

    data, meta = read_deposit(root, result["blobs"][1])
    assert data == b"\x00\xff"
    assert meta == "size 2\nsha256 %s\n" % hashlib.sha256(data).hexdigest()

    first = json.loads(read_deposit(root, result["states"][0])[0])
    assert first == {"type": "state", "version": 1, "previous": None,
                     "added_facts": result["facts"][0], "created_at_ns": 5}
    second = json.loads(read_deposit(root, result["states"][1])[0])
    assert second["previous"] == result["states"][0]
    body_text = read_deposit(root, result["facts"][1][0])[0].decode()
    assert body_text.endswith('"body":{"path":"a.md","linked":true,"z":[1,{"y":null}]}}')


def test_appends_replaces_and_damages(tmp_path):
    root = tmp_path / "v"
    first = write_vault(root, states=[state(vault_fact())])
    appended = write_vault(root, states=[state({"raw": "not json"})])
    assert json.loads(read_deposit(root, appended["states"][0])[0])["previous"] == first["head"]
    replaced = write_vault(root, states=[state(previous=None)])
    assert json.loads(read_deposit(root, replaced["head"])[0])["previous"] is None

    damaged = write_vault(root, states=[state(fact("kiv/jot", entry_id(2)))],
                          damage=[{"target": {"fact": [0, 0]}, "bytes": "tampered"},
                                  {"target": {"state": 0}, "meta": None}])
    assert read_deposit(root, damaged["facts"][0][0])[0] == b"tampered"
    assert not (root / "cella" / "deposita" / damaged["states"][0] / "meta").exists()

    headless = write_vault(root, head={"raw": "x" * 65})
    assert headless["head"] is None
    assert (root / "cella" / "pinakes" / "head").read_text() == "x" * 65


def test_refuses_bad_descriptions(tmp_path):
    with pytest.raises(RuntimeError, match=r"states\[0\]: facts\[0\]: a fact needs"):
        write_vault(tmp_path / "v", states=[state({"kind": "a/b"})])
    with pytest.raises(RuntimeError, match="state index out of range"):
        write_vault(tmp_path / "v", head=3)
