"""Damaged vaults: every byte (or a sample of the bytes) of every deposit, `meta` file, state
blob and `head` is flipped, and every such file is truncated; each call of q must then either
give the undamaged result or raise ValueError with one of the vault's own messages. Nothing may
crash, and nothing damaged may be read as if it were sound.

The sweep runs in a child process that reports one line per case, so that a crash (a signal, a
sanitizer abort) names its case instead of killing pytest; the child is restarted after it.
"""

import json
import os
import random
import re
import shutil
import subprocess
import sys

import pytest

NOW = "2025-01-01T00:00:00Z"
# Queries over the whole arbor, the content of jots, and a past state (whose index is rebuilt
# in memory from every state and fact blob up to that state).
QUERIES = [
    ("//*", None),
    ("//*<jot>::", None),
    ("//*", "~1"),
]
HASH = "[0-9a-f]{64}"
CHILD_TIMEOUT = 600


def build_vault(directory):
    """A vault of two states with two jots whose content lives in blobs, a file in a space and
    a tag; returns the config path."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from vaultwriter import fact, state, write_vault
    from kivvault import KivVault

    b = KivVault()
    b.profile("default")
    j1 = b.jot("default", 1, text="First ..red\n!!part one\nbody\n", tags=["red"],
               bookmarks=["part"])
    b.file("notes", "a.md", text="file a")
    config = b.write(directory)
    root = os.path.join(str(directory), "vault")
    written = write_vault(root, blobs=["Second, see the first"])
    j2 = "01900000-0000-7000-8000-0000000000ff"
    write_vault(root, states=[state(
        fact("kiv/id", j2, {"profile": "default", "id": 2, "ext": "md"}),
        fact("kiv/jot", j2, {"profile": "default", "id": 2, "ext": "md",
                             "created_at_ns": 1_700_000_000_000_000_000}),
        fact("core/path", j2, {"path": "jots/default/2.md", "linked": True}),
        fact("core/blob-ref", j2, {"blob": written["blobs"][0], "size": 21}),
        fact("jot/index", j2, {"jots_version": "1", "tags": ["red"], "references": [
            {"entry": j1}]}),
    )])
    return config


# ----------------------------------------------------------------------------------------------
# The child: runs the cases given on stdin over a fresh copy of the vault, one line per case.

def run_queries(kiv, config):
    outcomes = []
    for expr, at in QUERIES:
        try:
            outcomes.append(["ok", kiv.q(expr, config=config, at=at, now=NOW)])
        except ValueError as e:
            outcomes.append(["ValueError", str(e)])
        except Exception as e:  # noqa: BLE001 - every other kind is reported and judged
            outcomes.append([type(e).__name__, str(e)])
    return outcomes


def remove_index(root):
    for suffix in ("", "-journal", "-wal", "-shm"):
        try:
            os.remove(os.path.join(root, "index.db" + suffix))
        except FileNotFoundError:
            pass


def child(pristine, work):
    import kiv

    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(pristine, work, symlinks=True)
    root = os.path.join(work, "vault")
    config = os.path.join(work, "config.toml")
    with open(config, "w") as f:
        f.write(f'vault = "{root}"\n')
    with open(os.path.join(root, "index.db"), "rb") as f:
        index = f.read()
    for line in sys.stdin:
        case = json.loads(line)
        path = os.path.join(root, case["file"])
        with open(path, "rb") as f:
            original = f.read()
        damaged = original
        if case["op"] == "flip":
            damaged = bytearray(original)
            damaged[case["at"]] ^= case["mask"]
        elif case["op"] == "truncate":
            damaged = original[:case["at"]]
        remove_index(root)
        with open(os.path.join(root, "index.db"), "wb") as f:
            f.write(index)
        with open(path, "wb") as f:
            f.write(damaged)
        report = {"case": case, "indexed": run_queries(kiv, config)}
        if case["file"] != "index.db":
            remove_index(root)
            report["fresh"] = run_queries(kiv, config)
        with open(path, "wb") as f:
            f.write(original)
        print(json.dumps(report), flush=True)


# ----------------------------------------------------------------------------------------------
# The parent: plans the cases, runs the child (restarting it after a crash) and judges.

def positions(size, limit, rng):
    """Every position of a small file, a sample of a larger one (always both ends)."""
    if size <= limit:
        return list(range(size))
    ends = {0, size - 1}
    return sorted(ends | set(rng.sample(range(1, size - 1), limit - len(ends))))


def plan(root, scale):
    """Flips and truncations of every file of `cella`, and flips of the index. A deposit's
    `bytes` is verified as a whole, so a few positions show as much as all of them; `meta` and
    `head` are parsed, so more of their positions are tried."""
    rng = random.Random(13)
    cases = []
    files = [(os.path.join("cella", "pinakes", "head"), 6 * scale)]
    deposita = os.path.join(root, "cella", "deposita")
    for name in sorted(os.listdir(deposita)):
        files += [(os.path.join("cella", "deposita", name, "meta"), 6 * scale),
                  (os.path.join("cella", "deposita", name, "bytes"), 3 * scale)]
    for rel, limit in files:
        size = os.path.getsize(os.path.join(root, rel))
        for at in positions(size, limit, rng):
            cases.append({"file": rel, "op": "flip", "at": at, "mask": 0x01 if at % 2 else 0x80})
        for at in sorted({0, size // 2, size - 1}):
            cases.append({"file": rel, "op": "truncate", "at": at})
    # The index is derived and trusted: damage there may change a result, but must not crash.
    with open(os.path.join(root, "index.db"), "rb") as f:
        index = f.read()
    used = [i for i, b in enumerate(index) if b]
    for at in sorted(set(rng.sample(range(100), 5 * scale)) |
                     set(rng.sample(used, min(len(used), 25 * scale)))):
        cases.append({"file": "index.db", "op": "flip", "at": at, "mask": 0x01 if at % 2 else 0x10})
    return cases


def roles(root):
    """The role of each deposit: the head state, the state before it, the facts each of them
    added, or content."""
    def blob(name):
        with open(os.path.join(root, "cella", "deposita", name, "bytes"), "rb") as f:
            return f.read()

    with open(os.path.join(root, "cella", "pinakes", "head")) as f:
        head = f.read()
    head_state = json.loads(blob(head))
    old = head_state["previous"]
    old_state = json.loads(blob(old))
    assert old_state["previous"] is None
    found = {head: "head state", old: "old state"}
    found.update((h, "new fact") for h in head_state["added_facts"])
    found.update((h, "old fact") for h in old_state["added_facts"])
    for name in os.listdir(os.path.join(root, "cella", "deposita")):
        found.setdefault(name, "content")
    return found


def run_sweep(pristine, work, cases):
    """Runs every case; returns (reports, crashes). A case that kills the child is a crash."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (
        os.path.dirname(os.path.dirname(os.path.abspath(__import__("kiv").__file__))),
        os.path.dirname(os.path.abspath(__file__)), env.get("PYTHONPATH")) if p)
    reports, crashes = [], []
    remaining = list(cases)
    while remaining:
        proc = subprocess.run(
            [sys.executable, os.path.abspath(__file__), pristine, work],
            input="".join(json.dumps(c) + "\n" for c in remaining), capture_output=True,
            text=True, env=env, timeout=CHILD_TIMEOUT, check=False)
        done = [json.loads(line) for line in proc.stdout.splitlines() if line.startswith("{")]
        reports += done
        remaining = remaining[len(done):]
        if proc.returncode != 0:
            if not remaining:
                crashes.append((None, proc.returncode, proc.stderr[-3000:]))
                break
            crashes.append((remaining[0], proc.returncode, proc.stderr[-3000:]))
            remaining = remaining[1:]
    return reports, crashes


@pytest.fixture(scope="module")
def sweep(tmp_path_factory):
    import kiv

    base = tmp_path_factory.mktemp("corruption")
    config = build_vault(base / "pristine")
    root = str(base / "pristine" / "vault")
    baseline = run_queries(kiv, config)
    assert all(kind == "ok" for kind, _ in baseline), baseline
    assert baseline[1][1] == ["First ..red\n!!part one\nbody\n", "Second, see the first"]
    # What the queries give when one content blob is gone: damaged content reads as none.
    without = {}
    for name in os.listdir(os.path.join(root, "cella", "deposita")):
        deposit = os.path.join(root, "cella", "deposita", name)
        with open(os.path.join(deposit, "bytes"), "rb") as f:
            if f.read(1) == b"{":
                continue
        shutil.move(deposit, deposit + ".away")
        without[name] = run_queries(kiv, config)
        shutil.move(deposit + ".away", deposit)
    assert len(without) == 3
    # A sanitizer build is several times slower: it samples fewer bytes of each file.
    cases = plan(root, 1 if os.environ.get("KIV_SANITIZE") else 2)
    reports, crashes = run_sweep(str(base / "pristine"), str(base / "work"), cases)
    return {"root": str(base / "work" / "vault"), "roles": roles(root), "baseline": baseline, "without": without, "reports": reports,
            "crashes": crashes}


def allowed_errors(root):
    return [re.compile(p) for p in (
        re.escape(f"not found: no kiv vault at {root} (run `kiv init` first)"),
        f"substrate: integrity error: (state|fact) {HASH}",
        "substrate: integrity error: head pinax bytes are not 64 lowercase hex digits",
        "substrate: substrate error: malformed meta file in cella",
        f"substrate: integrity error: state chain cycle at {HASH}",
    )]


def describe(report):
    c = report["case"]
    return f"{c['op']} {c['file']} at {c['at']}"


def test_no_case_crashes_the_process(sweep):
    assert sweep["crashes"] == []


def read_by(role, mode, at):
    """Whether a call reads (and so verifies) a blob of this role: opening reads the head state,
    a rebuilt index every state and fact, and a past state the chain up to it."""
    if mode == "fresh" or role == "head state":
        return True
    return at is not None and role != "new fact"


def test_damaged_objects_are_detected_or_unread(sweep):
    """Every flip and truncation changes a file's hash, so a damaged state or fact is refused
    whenever it is read, and damaged content reads as absent content, exactly as if the blob
    were missing; damage the call does not read leaves its result unchanged."""
    root, baseline, without = sweep["root"], sweep["baseline"], sweep["without"]
    allowed = allowed_errors(root)
    wrong = []
    for report in sweep["reports"]:
        rel = report["case"]["file"]
        if rel == "index.db":
            continue
        parts = rel.split(os.sep)
        role = "head" if parts[-1] == "head" else sweep["roles"][parts[2]]
        for mode in ("indexed", "fresh"):
            for i, ((expr, at), got) in enumerate(zip(QUERIES, report[mode])):
                if role == "content":
                    ok = got == without[parts[2]][i]
                elif got[0] == "ValueError":
                    ok = any(p.fullmatch(got[1]) for p in allowed)
                else:
                    ok = got == baseline[i] and role != "head" and not read_by(role, mode, at)
                if not ok:
                    wrong.append((describe(report), role, mode, expr, at, got))
    assert wrong == []
    assert len(sweep["reports"]) > 300


def test_damaged_index_gives_a_result_or_a_vault_error(sweep):
    """The index is derived and trusted, so damage to it may change results; it must still
    never crash, and every failure is one of the vault's errors."""
    prefixes = ("not found: ", "substrate: ", "unsupported: ")
    wrong = []
    checked = 0
    for report in sweep["reports"]:
        if report["case"]["file"] != "index.db":
            continue
        checked += 1
        for got in report["indexed"]:
            if got[0] != "ok" and not (got[0] == "ValueError" and got[1].startswith(prefixes)):
                wrong.append((describe(report), got))
    assert wrong == []
    assert checked > 20


if __name__ == "__main__":
    child(sys.argv[1], sys.argv[2])
