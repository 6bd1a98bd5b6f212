"""Builds vaults for the end-to-end tests with the kiv-vault-writer tool.

A vault is described with plain dicts (see ingest/src/vault_description.h for the full format)
and written into a directory, usually pytest's tmp_path:

    v = write_vault(tmp_path / "vault", states=[
        state(vault_fact(), fact("core/path", entry_id(1), {"path": "a.md", "linked": True})),
    ])
    v["head"], v["states"][0], v["facts"][0][1], v["blobs"]

Calling write_vault again on the same directory appends: the first new state follows the
existing head unless it says previous=None.
"""

import json
import os
import subprocess

BASE_NS = 1_700_000_000_000_000_000
_UNSET = object()


def writer_path():
    """The kiv-vault-writer binary of the build tree named by KIV_BUILD_DIR."""
    build = os.environ.get("KIV_BUILD_DIR", "/work/main/build")
    return os.path.join(build, "tools", "kiv-vault-writer")


def entry_id(n):
    """A valid version-7 entry id, distinct for every n >= 0, ascending with n."""
    if not 0 <= n < 1 << 48:
        raise ValueError("entry number out of range")
    return "01900000-0000-7000-8000-%012x" % n


def fact(kind, entry, body=None):
    return {"kind": kind, "entry": entry, "body": {} if body is None else body}


def vault_fact(protocol="0.5", entry=None):
    """The kiv/vault fact that makes a vault readable."""
    return fact("kiv/vault", entry or entry_id(0), {"protocol": protocol})


def state(*facts, created_at_ns=None, previous=_UNSET):
    """One state adding `facts` (dicts from fact(), or {"raw": ...}, {"hash": ...}, {"blob": k})."""
    s = {"facts": list(facts)}
    if created_at_ns is not None:
        s["created_at_ns"] = created_at_ns
    if previous is not _UNSET:
        s["previous"] = previous
    return s


def write_vault(root, states=(), blobs=(), head=_UNSET, damage=()):
    """Writes the described objects into the vault at `root` and returns the writer's result:
    {"head": hash or None, "states": [hash...], "facts": [[hash...] per state], "blobs": [hash...]}.
    Raises RuntimeError with the writer's message when the description is refused."""
    description = {"states": list(states), "blobs": list(blobs), "damage": list(damage)}
    if head is not _UNSET:
        description["head"] = head
    proc = subprocess.run([writer_path(), str(root), "-"], input=json.dumps(description).encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if proc.returncode != 0:
        raise RuntimeError(proc.stderr.decode(errors="replace").strip())
    return json.loads(proc.stdout)
