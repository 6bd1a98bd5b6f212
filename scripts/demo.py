"""A tour of kiv: builds the demo vault and runs example queries over it.

The demo vault holds three states: the jot tour written with the vault writer (2023-11-14), then
the sample notes of scripts/demo-notes imported with `kiv import` (2026-11-02), then the same
folder synced after a few edits (2026-12-01). `make demo` writes it to demo/ in the checkout
(ignored by git) and keeps it, so that its commands can be tried afterwards.
"""

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

import kiv  # noqa: E402
from kivvault import KivVault, todo  # noqa: E402


def build_demo(directory, notes=False):
    """Writes the demo vault under `directory` and returns its config path: the jot tour, and
    with `notes` the sample notes imported in two more states. The guide's examples run against
    the jot tour alone."""
    b = KivVault()
    b.profile("default")
    b.profile("work", default_space="handbook")
    plan = b.jot("work", 1, text="Quarterly plan ..planning ::work::q3\n!!goals\nShip the index.\n",
                 tags=["planning"], categories=["work::q3"], bookmarks=["goals"],
                 todos=[todo("??review draft", due="2026-12-20", importance=2),
                        todo("??book room", done=True)])
    b.jot("work", 2, text="Retro notes, see the plan", tags=["planning", "retro"],
          references=[{"entry": plan, "as": "plan"}], file_references=["onboarding.md"])
    b.jot("default", 1, text="Groceries: apples, bread", tags=["home"],
          todos=[todo("??buy apples", action="buy")])
    b.jot("default", 2, text="Reading list ..books", tags=["books"], categories=["personal::reading"],
          urls=[{"url": "https://example.org/book"}])
    b.file("handbook", "onboarding.md", text="Welcome aboard!\n", tags=["docs"])
    b.file("handbook", "policies/travel.md", text="Travel policy\n", tags=["docs"])
    b.attachment(plan, "budget.pdf", size=48213, extracted_text="Budget 2026")
    config = b.write(directory)
    if notes:
        import_sample_notes(directory, config)
    return config


SAMPLE_NOTES = os.path.join(HERE, "demo-notes")


def import_sample_notes(directory, config):
    """Imports a copy of the sample notes (folder `notes` under `directory`, so space notes),
    then edits it and syncs: two states at fixed dates."""
    from kiv._ingest import import_folder

    notes = os.path.join(str(directory), "notes")
    shutil.copytree(SAMPLE_NOTES, notes)
    import_folder(notes, config, created_at="2026-11-02T09:00:00Z")
    with open(os.path.join(notes, "Projects", "Garden.md"), encoding="utf-8") as f:
        garden = f.read()
    with open(os.path.join(notes, "Projects", "Garden.md"), "w", encoding="utf-8") as f:
        f.write(garden.replace("- [ ] build the second bed", "- [x] build the second bed"))
    with open(os.path.join(notes, "Pruning guide.md"), "w", encoding="utf-8") as f:
        f.write("# Pruning guide\n\nCut back to an outward bud. #garden\n\n- [ ] sharpen the "
                "shears\n")
    os.remove(os.path.join(notes, "Daily", "2026-11-02.md"))
    import_folder(notes, config, created_at="2026-12-01T09:00:00Z")


TOUR = [
    ("Every profile", "/*<profile>"),
    ("Jots of the work profile", "/work/*"),
    ("Open todos anywhere, with their due dates", "//*<todo && open>::due"),
    ("Summaries of all jots", "//*<jot>::summary"),
    ("What links to the plan", "/work/1 <- *"),
    ("Jots tagged planning (through the tag node)", "/tags/planning -> tagged"),
    ("Files of the handbook space", "/space/handbook//*<file>"),
    ("A bookmark's section", "/work/1/goals::"),
    ("Attachment size and extracted text", "/work/1/*<attachment> | record(::::size, \"text\", ::)"),
    ("Count jots per profile", "//*<jot> @| group(::::profile) | record(\"profile\", $.profile, \"jots\", ($_ @| count()))"),
    ("Arithmetic and time", "= now() + 'P1D'"),
    ("Imported notes with open tasks", "/space/notes//*<file && todo>"),
    ("What the garden note links to", "/space/notes/Projects/Garden.md -> *"),
    ("Open tasks of the notes as they were on 15 November", "/space//*<todo && open>",
     "2026-11-15"),
]


DEMO_DIR = os.path.join(HERE, "..", "demo")


def main():
    print(f"kiv {kiv.__version__}: q{kiv.q.__text_signature__}\n")
    demo = os.path.abspath(DEMO_DIR)
    # The demo folder is generated: a new run starts it afresh.
    shutil.rmtree(demo, ignore_errors=True)
    os.makedirs(demo)
    config = build_demo(demo, notes=True)
    for title, query, *at in TOUR:
        at_arg = f", at={at[0]!r}" if at else ""
        print(f"# {title}\n>>> kiv.q({query!r}{at_arg})")
        try:
            print(kiv.q(query, config=config, now="2026-12-12T12:00:00Z",
                        at=at[0] if at else None))
        except Exception as e:  # the tour shows failures as a user would see them
            print(f"{type(e).__name__}: {e}")
        print()
    print("# A configuration naming a vault that does not exist")
    missing = os.path.join(demo, "other.toml")
    with open(missing, "w") as f:
        f.write(f'vault = "{demo}/nowhere"\n')
    try:
        kiv.q("/", config=missing)
    except ValueError as e:
        print(f"ValueError: {e}")
    os.remove(missing)
    kiv_cmd = "python3 -m kiv" if shutil.which("kiv") is None else "kiv"
    print(f"""
The demo vault stays in {demo}/vault; its configuration is
  {config}
Three commands to try (before `pip install`, run them from the checkout with
PYTHONPATH=python):
  {kiv_cmd} q '//*<file>' --config {config}
  {kiv_cmd} q '//*<todo && open>' --config {config} --at 2026-11-15
  {kiv_cmd} states --config {config}
Your own notes: `kiv init`, then `kiv import ~/notes` (see "Your own notes" in docs/brask.md).""")


if __name__ == "__main__":
    main()
