"""`kiv init` and `kiv import`: creating a vault and importing a folder of Markdown notes.

The work is done by the extension module (the same writer for both verbs: it locks the vault,
stores every object completely before the head moves, and never leaves a vault half-written);
this module reads the command line, finds the configuration and prints what happened.
"""

import argparse
import os
import sys
from typing import Any, Callable, Dict, Optional

_INIT_DESCRIPTION = """\
Create an empty kiv vault and a config.toml that names it.

Without options the vault goes to the default place ($XDG_DATA_HOME/kiv/vault, else
~/.local/share/kiv/vault) and the configuration to $KIV_CONFIG, else ~/.kiv/config.toml. An
existing vault or configuration is never overwritten: when the configuration exists already, the
vault it names is created (if it does not exist yet) and the file is left as it is."""

_INIT_EPILOG = """\
examples:
  kiv init
  kiv init --vault ~/notes-vault --config ~/notes-vault/config.toml"""

_IMPORT_DESCRIPTION = """\
Import every Markdown note of FOLDER (recursively; hidden folders such as .obsidian/ and .git/
are skipped) into a space of the vault, together with the folder's other files (images, PDFs).
Each note's tags, aliases, links, embeds, tasks and front-matter properties are indexed.

Running the import again on the same folder is a sync: one new state holds what changed (new
and changed notes, removed notes unlinked), nothing is written when nothing changed, and
`kiv q --at ~1` shows the folder as it was at the import before. A file that cannot be imported
(not readable, too large, a symbolic-link loop) is skipped and reported; it never stops the
import."""

_IMPORT_EPILOG = """\
examples:
  kiv import ~/notes
  kiv import ~/work/wiki --space wiki --config ~/.kiv/config.toml
  kiv q '//*<todo && open>'"""


def _native() -> Any:
    """The extension's module kiv._write (in the same shared library as kiv._kiv)."""
    import importlib.machinery
    import importlib.util
    from . import _kiv

    name = __package__ + "._write"
    if name in sys.modules:
        return sys.modules[name]
    loader = importlib.machinery.ExtensionFileLoader(name, _kiv.__file__)
    spec = importlib.util.spec_from_file_location(name, _kiv.__file__, loader=loader)
    assert spec is not None
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    sys.modules[name] = module
    return module


def add_init(commands: Any, common: argparse.ArgumentParser) -> None:
    """The `init` verb. Its --config names the file to write, so the shared options (whose
    --config must exist) do not apply."""
    from ._cli import add_verb
    init = add_verb(commands, "init", run_init,
                    help="create an empty vault and a config.toml naming it",
                    description=_INIT_DESCRIPTION, epilog=_INIT_EPILOG)
    init.add_argument("--vault", metavar="DIR",
                      help="where to create the vault (default: the configured or default place)")
    init.add_argument("--config", metavar="FILE",
                      help="the config.toml to write (default: $KIV_CONFIG, then "
                           "~/.kiv/config.toml)")


def add_import(commands: Any, common: argparse.ArgumentParser) -> None:
    """The `import` verb, with the shared --config and --progress options."""
    from ._cli import add_verb
    imp = add_verb(commands, "import", run_import,
                   help="import (or sync) a folder of Markdown notes into a space",
                   description=_IMPORT_DESCRIPTION, epilog=_IMPORT_EPILOG, common=common)
    imp.add_argument("folder", metavar="FOLDER", help="the folder of notes")
    imp.add_argument("--space", metavar="NAME",
                     help="the space to import into (default: the folder's name)")


def _toml_string(text: str) -> str:
    """A TOML basic string holding `text`."""
    out = ['"']
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\u%04X" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def _write_new_file(path: str, content: str) -> None:
    """Writes `content` to `path`, which must not exist: a complete file appears under the name
    at once, or nothing (FileExistsError when another file took the name)."""
    directory = os.path.dirname(path) or "."
    os.makedirs(directory, exist_ok=True)
    tmp = os.path.join(directory, ".%s.%d.tmp" % (os.path.basename(path), os.getpid()))
    try:
        with open(tmp, "x", encoding="utf-8") as f:
            f.write(content)
            f.flush()
            os.fsync(f.fileno())
        os.link(tmp, path)
    finally:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass


def init(vault: Optional[str] = None, config: Optional[str] = None,
         *, created_at: Optional[str] = None) -> str:
    """Creates a vault and its configuration; returns a one-line report. Raises ValueError with
    a message for the user when refused."""
    native = _native()
    if vault is not None and vault.strip() == "":
        raise ValueError("the vault directory must not be empty")
    configured, config_path, exists = native.config(config)
    if exists:
        if vault is not None and os.path.abspath(vault) != os.path.abspath(configured):
            raise ValueError(
                f"{config_path} already exists and names the vault {configured}; kiv init never "
                f"overwrites a configuration (choose another with --config FILE)")
        native.init_vault(configured, created_at=created_at)
        return f"created the vault {configured} (named by the existing {config_path})"
    target = os.path.abspath(vault if vault is not None else configured)
    if "\x00" in target:
        raise ValueError("the vault directory must not contain NUL")
    try:
        target.encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError(f"the vault directory {target!r} is not valid UTF-8, which config.toml "
                         f"cannot hold") from None
    native.init_vault(target, created_at=created_at)
    shown_vault = vault if vault is not None else target
    shown_config = config if config is not None else config_path
    try:
        _write_new_file(config_path, "# kiv configuration (written by kiv init)\n"
                                     f"vault = {_toml_string(target)}\n")
    except FileExistsError:
        raise ValueError(f"created the vault {target}, but {config_path} appeared meanwhile and "
                         f"was left as it is; add `vault = {_toml_string(target)}` to it") from None
    except OSError as e:
        raise ValueError(f"created the vault {target}, but cannot write {config_path}: "
                         f"{e.strerror or e}") from None
    return f"created the vault {shown_vault} and its configuration {shown_config}"


def import_folder(folder: str, config: Optional[str] = None, space: Optional[str] = None,
                  *, created_at: Optional[str] = None,
                  progress: Optional[Callable[[int, int], None]] = None) -> Dict[str, Any]:
    """Imports (or syncs) `folder` into the vault `config` names. Returns the summary: counts
    (added, changed, removed, renamed, unchanged), problems [(path, text)], space, and state
    (the new head, None when nothing changed). Raises ValueError when the import cannot run."""
    native = _native()
    vault, config_path, _exists = native.config(config)
    if not os.path.isdir(os.path.join(vault, "cella")):
        raise ValueError(f"no kiv vault at {vault} (run `kiv init` first)")
    return native.import_folder(folder, vault, space=space, created_at=created_at,
                                progress=progress)


def summary_line(summary: Dict[str, Any]) -> str:
    """The one-line report of an import."""
    counts = [f"{summary[k]} {k}" for k in ("added", "changed", "removed", "unchanged")]
    if summary["renamed"]:
        counts.insert(3, f"{summary['renamed']} moved")
    text = f"{summary['space']}: " + ", ".join(counts)
    if summary["problems"]:
        n = len(summary["problems"])
        text += f"; {n} problem{'s' if n != 1 else ''} (listed above)"
    if summary["state"] is None:
        text += "; nothing changed, nothing written"
    return text


def run_import(args: argparse.Namespace) -> int:
    from ._cli import check_config, reported_as
    from ._progress import Progress

    check_config(args.config)
    with reported_as("import"), Progress("importing", unit="files", mode=args.progress) as bar:
        summary = import_folder(args.folder, args.config, args.space,
                                progress=lambda done, total: bar.update(done, total))
    for path, text in summary["problems"]:
        print(f"kiv import: {path}: {text}", file=sys.stderr)
    print(summary_line(summary))
    return 0


def run_init(args: argparse.Namespace) -> int:
    from ._cli import reported_as
    with reported_as("init"):
        print(init(args.vault, args.config))
    return 0
