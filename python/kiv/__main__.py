"""`python3 -m kiv q EXPR`: run one query from the command line (see kiv._cli)."""

import sys

from ._cli import main

if __name__ == "__main__":
    sys.exit(main())
