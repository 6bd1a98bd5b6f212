"""`kiv import`, run as a user runs it: every markup element of a note, link resolution, sync
(add, change, remove, move, nothing changed), bad input, a kill in the middle, a concurrent
reader and a concurrent second import."""

import fcntl
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import threading
import time

import pytest

import kiv
from vaultwriter import entry_id, fact, state, vault_fact, write_vault

PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))
NOW = "2026-12-12T12:00:00Z"


def kiv_cli(*args, cwd=None):
    env = dict(os.environ, PYTHONPATH=PACKAGE_PARENT)
    return subprocess.run([sys.executable, "-m", "kiv", *args], capture_output=True, text=True,
                          env=env, cwd=cwd, check=False)


def write(folder, files):
    for path, content in files.items():
        p = folder / path
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(content.encode() if isinstance(content, str) else content)


@pytest.fixture
def vault(tmp_path):
    """A fresh vault; returns (config path, notes folder)."""
    config = str(tmp_path / "config.toml")
    r = kiv_cli("init", "--vault", str(tmp_path / "vault"), "--config", config)
    assert r.returncode == 0, r.stderr
    notes = tmp_path / "notes"
    notes.mkdir()
    return config, notes


def imp(config, notes, *extra):
    r = kiv_cli("import", str(notes), "--config", config, *extra)
    assert r.returncode == 0, r.stderr
    return r


def q(config, expr, **kw):
    return kiv.q(expr, config=config, now=NOW, **kw)


def index_body(config, path, kind="obsidian/index"):
    """The latest fact of `kind` of the file at `path` (from the vault's derived index)."""
    vault_dir = open(config).read().split('"')[1]
    q(config, "= 1")  # brings index.db up to the head
    with sqlite3.connect(os.path.join(vault_dir, "index.db")) as db:
        row = db.execute("SELECT f.body FROM facts f JOIN paths p ON p.entry_id = f.entry_id "
                         "WHERE p.path = ? AND f.kind = ? ORDER BY f.seq DESC LIMIT 1",
                         (path, kind)).fetchone()
    return json.loads(row[0]) if row else None


NOTES = {
    "Home.md": (
        "---\n"
        "tags: [project, '#area/work']\n"
        "aliases: Start, Index\n"
        "rating: 4.5\n"
        "count: 3\n"
        "big: 123456789012345678901234567890\n"
        "nested: {a: [1, null, true]}\n"
        "---\n"
        "# Home\n\n"
        "Welcome #inbox and #a/b, not `#code`, not https://x.org/#frag, not #2024.\n\n"
        "See [[Ideas]], [[sub/Deep|the deep one]], [[Ideas#Heading]], [[Missing]],\n"
        "![[diagram.png]], ![[Gone.png]], [doc](sub/Deep.md#top), [web](https://example.com)\n"
        "and [[Twin]].\n\n"
        "```\n#incode [[NotALink]]\n```\n\n"
        "- [ ] write the plan\n"
        "- [x] set up the vault\n"
        "  - [ ] nested task\n"
    ),
    "Ideas.md": "Ideas #idea, back to [[Home]] and [[#local heading]]\n",
    "sub/Deep.md": "# Deep\n[up](../Home.md)\n",
    "a/Twin.md": "one twin\n",
    "b/Twin.md": "the other twin\n",
    "diagram.png": b"\x89PNG\r\n\x1a\n fake image",
    ".obsidian/app.json": "{}",
    ".git/HEAD": "ref: x",
    "sub/.hidden.md": "#secret",
}


def test_every_markup_element_is_indexed(vault):
    config, notes = vault
    write(notes, NOTES)
    r = imp(config, notes)
    assert r.stdout == "notes: 6 added, 0 changed, 0 removed, 0 unchanged\n"
    assert q(config, "//*<file>") == [
        "///notes/Home.md", "///notes/Ideas.md", "///notes/a/Twin.md", "///notes/b/Twin.md",
        "///notes/diagram.png", "///notes/sub/Deep.md"]
    assert q(config, "/tags/*") == ["..a/b", "..area/work", "..idea", "..inbox", "..project"]
    assert q(config, "//*<todo && open>") == ["///notes/Home.md??1", "///notes/Home.md??3"]
    assert q(config, "//*<todo && open>::") == ["- [ ] write the plan", "- [ ] nested task"]
    assert q(config, "/space/notes/Home.md -> *") == [
        "///notes/Ideas.md", "///notes/sub/Deep.md", "///notes/diagram.png"]
    assert q(config, "/space/notes/Ideas.md -> *") == ["///notes/Home.md"]
    assert q(config, "/space/notes/sub/Deep.md -> *") == ["///notes/Home.md"]

    body = index_body(config, "space/notes/Home.md")
    assert body["aliases"] == ["Start", "Index"]
    assert body["properties"] == {"tags": ["project", "#area/work"], "aliases": "Start, Index",
                                  "rating": "4.5", "count": 3,
                                  "big": "123456789012345678901234567890",
                                  "nested": {"a": [1, None, True]}}
    assert body["unresolved_links"] == ["Missing", "Twin"]      # missing, ambiguous
    assert body["unresolved_embeds"] == ["Gone.png"]
    assert [e["path"] for e in body["embeds"]] == ["diagram.png"]
    assert {(l["path"], l["as"]) for l in body["links"]} == {
        ("Ideas.md", "Ideas"), ("sub/Deep.md", "sub/Deep"), ("Ideas.md", "Ideas#Heading"),
        ("sub/Deep.md", "sub/Deep.md#top")}
    assert body["tasks"] == [{"raw": "- [ ] write the plan", "done": False},
                             {"raw": "- [x] set up the vault", "done": True},
                             {"raw": "- [ ] nested task", "done": False}]
    vault_dir = open(config).read().split('"')[1]
    with sqlite3.connect(os.path.join(vault_dir, "index.db")) as db:
        mimes = dict(db.execute("SELECT p.path, b.mime_type FROM paths p JOIN entry_current_blob b "
                                "ON b.entry_id = p.entry_id"))
    assert mimes["space/notes/Home.md"] == "text/markdown"
    assert mimes["space/notes/diagram.png"] == "image/png"
    assert q(config, "/space/notes/diagram.png::::ext") == ["png"]


def test_a_name_resolves_to_the_shortest_path(vault):
    config, notes = vault
    write(notes, {"Note.md": "top", "deep/Note.md": "deeper", "Link.md": "[[Note]] [[deep/Note]]",
                  "x/Pic.PNG": "p", "Case.md": "[[note]] ![[pic.png]]"})
    imp(config, notes)
    assert q(config, "/space/notes/Link.md -> *") == ["///notes/Note.md", "///notes/deep/Note.md"]
    # Exact case first, then ASCII case ignored.
    assert q(config, "/space/notes/Case.md -> *") == ["///notes/Note.md", "///notes/x/Pic.PNG"]


def test_sync_writes_only_what_changed(vault):
    config, notes = vault
    write(notes, {"a.md": "alpha #one", "b.md": "beta [[c]]", "c.md": "gamma", "d.md": "delta"})
    imp(config, notes)
    vault_dir = open(config).read().split('"')[1]
    head = os.path.join(vault_dir, "cella/pinakes/head")
    first = open(head).read()

    r = imp(config, notes)  # nothing changed: nothing written
    assert r.stdout == "notes: 0 added, 0 changed, 0 removed, 4 unchanged; nothing changed, nothing written\n"
    assert open(head).read() == first

    (notes / "a.md").write_text("alpha #two")   # changed
    (notes / "d.md").unlink()                    # removed
    os.rename(notes / "c.md", notes / "e.md")    # moved: b's link now dangles
    (notes / "f.md").write_text("new [[e]]")     # added
    r = imp(config, notes)
    assert r.stdout == "notes: 1 added, 2 changed, 1 removed, 1 moved, 0 unchanged\n"
    assert q(config, "//*<file>") == ["///notes/a.md", "///notes/b.md", "///notes/e.md",
                                      "///notes/f.md"]
    assert q(config, "/tags/*") == ["..two"]
    assert q(config, "/space/notes/f.md -> *") == ["///notes/e.md"]
    assert q(config, "/space/notes/b.md -> *") == []
    # The moved note keeps its entry: its history follows it.
    assert q(config, "/space/notes/e.md::") == ["gamma"]
    # The import before is one state back.
    assert q(config, "//*<file>", at="~1") == ["///notes/a.md", "///notes/b.md", "///notes/c.md",
                                               "///notes/d.md"]
    assert q(config, "/tags/*", at="~1") == ["..one"]
    assert q(config, "/space/notes/b.md -> *", at="~1") == ["///notes/c.md"]


def test_tasks_removed_from_a_note_leave_no_todos(vault):
    config, notes = vault
    write(notes, {"t.md": "- [ ] one\n- [ ] two\n"})
    imp(config, notes)
    assert len(q(config, "//*<todo && open>")) == 2
    (notes / "t.md").write_text("no tasks now\n")
    imp(config, notes)
    assert q(config, "//*<todo>") == []


def test_a_space_is_tied_to_its_folder(vault, tmp_path):
    config, notes = vault
    write(notes, {"a.md": "a"})
    imp(config, notes)
    other = tmp_path / "elsewhere" / "notes"
    write(other, {"b.md": "b"})
    r = kiv_cli("import", str(other), "--config", config)
    assert r.returncode == 3 and "was imported from" in r.stderr
    r = imp(config, other, "--space", "second")
    assert r.stdout.startswith("second: 1 added")
    assert q(config, "//*<file>") == ["///notes/a.md", "///second/b.md"]


def test_import_without_a_vault_fails_clearly(tmp_path):
    config = tmp_path / "c.toml"
    config.write_text(f'vault = "{tmp_path}/none"\n')
    (tmp_path / "n").mkdir()
    r = kiv_cli("import", str(tmp_path / "n"), "--config", str(config))
    assert r.returncode == 3
    assert r.stderr == f"kiv import: no kiv vault at {tmp_path}/none (run `kiv init` first)\n"


def test_an_unusable_folder_or_space_is_refused(vault):
    config, notes = vault
    write(notes, {"a.md": "a"})
    for args, error in [
        ((str(notes / "absent"),),
         f"cannot open the folder {notes}/absent: No such file or directory"),
        ((str(notes / "a.md"),), f"{notes}/a.md is not a folder"),
        ((str(notes), "--space", "a/b"),
         'not a usable space name: "a/b" (give one with --space NAME)'),
    ]:
        r = kiv_cli("import", *args, "--config", config)
        assert (r.returncode, r.stderr) == (3, f"kiv import: {error}\n")


def test_a_vault_this_build_does_not_write_or_a_folder_path_not_in_utf8_is_refused(tmp_path):
    notes = tmp_path / "notes"
    notes.mkdir()
    config = tmp_path / "c.toml"
    for states, error in [
        ([state(vault_fact("0.6"))], "vault protocol 0.6 is not one this build writes"),
        ([state(fact("core/path", entry_id(1), {"path": "a.md", "linked": True}))],
         "not a kiv vault (no kiv/vault fact; run `kiv init`)"),
    ]:
        shutil.rmtree(tmp_path / "v", ignore_errors=True)
        write_vault(tmp_path / "v", states=states)
        config.write_text(f'vault = "{tmp_path}/v"\n')
        r = kiv_cli("import", str(notes), "--config", str(config))
        assert (r.returncode, r.stderr) == (3, f"kiv import: {error}\n")
    latin1 = os.path.join(os.fsencode(tmp_path), b"caf\xe9")
    os.mkdir(latin1)
    r = kiv_cli("import", latin1, "--space", "cafe", "--config", str(config))
    assert r.returncode == 3
    assert r.stderr == f"kiv import: the folder's path {tmp_path}/caf\ufffd is not valid UTF-8\n"


def test_bad_input_is_reported_and_never_stops_the_import(vault):
    config, notes = vault
    write(notes, {
        "good.md": "fine #ok",
        "latin1.md": "caf\xe9 #tag".encode("latin-1"),
        "broken.md": "---\ntags: [unclosed\n---\nbody #still\n",
        "unclosed.md": "---\ntitle: x\nbody #seen\n",
        "deep.md": "---\nx: " + "[" * 100 + "]" * 100 + "\n---\n#deep\n",
        "bomb.md": "---\na: &a [x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a]\n"
                   "c: &c [*b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c]\n"
                   "e: &e [*d, *d, *d, *d, *d, *d, *d, *d]\nf: &f [*e, *e, *e, *e, *e, *e, *e]\n"
                   "g: [*f, *f, *f, *f, *f, *f, *f, *f]\n---\n",
        "anchor.md": "---\na: *nope\n---\n",
        "list.md": "---\n- a\n---\n",
        "key.md": "---\n[a]: 1\n---\n",
    })
    with open(notes / "huge.md", "wb") as f:
        f.truncate(100 << 20)  # 100 MB, sparse
    os.symlink("loop", notes / "loop")
    os.symlink(".", notes / "self")
    os.symlink("nowhere", notes / "dangling.md")
    os.mkfifo(notes / "pipe.md")
    r = imp(config, notes)
    assert r.stdout.startswith("notes: 9 added, 0 changed, 0 removed, 0 unchanged; ")
    assert r.stderr.splitlines() == ["kiv import: " + line for line in [
        "dangling.md: a symbolic link to nothing (skipped)",
        "loop: a symbolic-link loop (skipped)",
        "pipe.md: not a regular file (skipped)",
        "self/: a symbolic-link loop or a second link to a folder (skipped)",
        "anchor.md: front matter: alias *nope names no anchor (properties skipped)",
        "bomb.md: front matter: the front matter is too large (properties skipped)",
        "broken.md: front matter: did not find expected ',' or ']' (line 2) (properties skipped)",
        "deep.md: front matter: the front matter nests deeper than 64 levels (properties skipped)",
        "huge.md: larger than 64 MiB (skipped)",
        "key.md: front matter: a property name that is not a plain text (properties skipped)",
        "latin1.md: not valid UTF-8 (indexed with U+FFFD in place of the bad bytes)",
        "list.md: front matter: the front matter is not a mapping of properties"
        " (properties skipped)",
        "unclosed.md: the front matter is not closed by a line `---` (read as text)",
    ]]
    assert q(config, "/tags/*") == ["..deep", "..ok", "..seen", "..still", "..tag"]
    assert q(config, "/space/notes/latin1.md::") == ["caf\ufffd #tag"]
    assert index_body(config, "space/notes/broken.md")["properties"] == {}
    # A second run sees the same problems and writes nothing.
    r = imp(config, notes)
    assert "nothing written" in r.stdout


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads files whatever their mode")
def test_an_unreadable_file_keeps_its_last_imported_version(vault):
    config, notes = vault
    write(notes, {"a.md": "first #v1", "sub/b.md": "b"})
    imp(config, notes)
    (notes / "a.md").write_text("second #v2")
    os.chmod(notes / "a.md", 0)
    os.chmod(notes / "sub", 0)
    try:
        r = imp(config, notes)
    finally:
        os.chmod(notes / "a.md", 0o644)
        os.chmod(notes / "sub", 0o755)
    assert "a.md: cannot read" in r.stderr and "sub/: cannot list" in r.stderr
    assert q(config, "//*<file>") == ["///notes/a.md", "///notes/sub/b.md"]
    assert q(config, "/tags/*") == ["..v1"]


def many_notes(folder, n, tag="t"):
    for i in range(n):
        (folder / f"n{i:05d}.md").write_text(f"note {i} #{tag} [[n{(i + 1) % n:05d}]]\n- [ ] task\n")


def test_a_kill_in_the_middle_leaves_the_previous_state_intact(vault):
    config, notes = vault
    write(notes, {"first.md": "first #before"})
    imp(config, notes)
    many_notes(notes, 3000)
    env = dict(os.environ, PYTHONPATH=PACKAGE_PARENT)
    for delay in (0.3, 0.8):
        child = subprocess.Popen([sys.executable, "-m", "kiv", "import", str(notes), "--config",
                                  config], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        time.sleep(delay)
        child.send_signal(signal.SIGKILL)
        child.wait()
        files = q(config, "//*<file>")
        assert files in (["///notes/first.md"], None) or len(files) == 3001
        if len(files) == 1:
            assert q(config, "/tags/*") == ["..before"]
    r = imp(config, notes)
    assert len(q(config, "//*<file>")) == 3001
    assert q(config, "/tags/*") == ["..before", "..t"]


def test_a_concurrent_reader_sees_the_old_or_the_new_state(vault):
    config, notes = vault
    many_notes(notes, 400, "old")
    imp(config, notes)
    many_notes(notes, 800, "new")
    seen, errors = set(), []

    def read():
        while not done.is_set():
            try:
                tags = q(config, "//*<file>::tags")  # one call reads one state
                seen.add((tuple(sorted({t for ts in tags for t in ts})), len(tags)))
            except Exception as e:  # noqa: BLE001 - any failure is the test's finding
                errors.append(e)

    done = threading.Event()
    reader = threading.Thread(target=read)
    reader.start()
    try:
        imp(config, notes)
    finally:
        time.sleep(0.2)
        done.set()
        reader.join()
    assert not errors
    assert seen <= {(("old",), 400), (("new",), 800)} and (("new",), 800) in seen


def test_a_second_import_waits_for_the_first(vault):
    config, notes = vault
    write(notes, {"a.md": "a"})
    vault_dir = open(config).read().split('"')[1]
    with open(os.path.join(vault_dir, "cella/pinax-locks/head"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        env = dict(os.environ, PYTHONPATH=PACKAGE_PARENT)
        child = subprocess.Popen([sys.executable, "-m", "kiv", "import", str(notes), "--config",
                                  config], env=env, stdout=subprocess.PIPE, text=True)
        time.sleep(1.0)
        assert child.poll() is None  # waiting for the lock
        assert q(config, "//*<file>") == []
        fcntl.flock(lock, fcntl.LOCK_UN)
    out, _ = child.communicate(timeout=60)
    assert child.returncode == 0 and out.startswith("notes: 1 added")


def test_the_demo_vault_has_three_dated_states(tmp_path):
    sys.path.insert(0, os.path.join(os.path.dirname(PACKAGE_PARENT), "scripts"))
    try:
        from demo import build_demo
    finally:
        sys.path.pop(0)
    config = build_demo(tmp_path, notes=True)
    created = [s.created.date().isoformat() for s in kiv.open(config).states()]
    assert created == ["2026-12-01", "2026-11-02", "2023-11-14"]
    then = q(config, "/space/notes//*<file>", at="2026-11-15")
    now = q(config, "/space/notes//*<file>")
    assert "///notes/Daily/2026-11-02.md" in then and "///notes/Daily/2026-11-02.md" not in now
    assert "///notes/Pruning guide.md" in now and "///notes/Pruning guide.md" not in then
    assert q(config, "/space/notes/Projects/Garden.md//*<todo && open>") == [
        "///notes/Projects/Garden.md??3"]
