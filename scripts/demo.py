"""A short tour of kiv: what the module offers today, run over a demo setup."""

import os
import tempfile

import kiv


def show(title, fn):
    try:
        result = fn()
        print(f"{title}\n  -> {result!r}")
    except Exception as e:  # the tour shows failures as they reach a user
        print(f"{title}\n  -> {type(e).__name__}: {e}")


def main():
    print(f"kiv {kiv.__version__}")
    print(f"q{kiv.q.__text_signature__}\n")
    with tempfile.TemporaryDirectory() as home:
        config = os.path.join(home, "config.toml")
        with open(config, "w") as f:
            f.write(f'vault = "{home}/vault"\n')
        show("q('/') on a configuration whose vault does not exist yet",
             lambda: kiv.q("/", config=config))
        show("q() with a wrong argument type", lambda: kiv.q(42))


if __name__ == "__main__":
    main()
