"""`python3 -m kiv VERB ...`: the command line (see kiv._cli)."""

import sys

from ._cli import main

if __name__ == "__main__":
    sys.exit(main(prog="python3 -m kiv"))
