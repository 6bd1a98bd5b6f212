"""A tour of kiv: builds a small demo vault with the vault writer and runs example queries."""

import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

import kiv  # noqa: E402
from kivvault import KivVault, todo  # noqa: E402


def build_demo(directory):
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
    return b.write(directory)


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
]


def main():
    print(f"kiv {kiv.__version__}: q{kiv.q.__text_signature__}\n")
    with tempfile.TemporaryDirectory() as tmp:
        config = build_demo(tmp)
        for title, query in TOUR:
            print(f"# {title}\n>>> kiv.q({query!r})")
            try:
                print(kiv.q(query, config=config, now="2026-12-12T12:00:00Z"))
            except Exception as e:  # the tour shows failures as a user would see them
                print(f"{type(e).__name__}: {e}")
            print()
        print("# A configuration naming a vault that does not exist")
        missing = os.path.join(tmp, "other.toml")
        with open(missing, "w") as f:
            f.write(f'vault = "{tmp}/nowhere"\n')
        try:
            kiv.q("/", config=missing)
        except ValueError as e:
            print(f"ValueError: {e}")


if __name__ == "__main__":
    main()
