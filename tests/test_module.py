import inspect
import os
import subprocess
import sys

import pytest

import kiv
from kiv import _kiv

SIGNATURE = "(expr, *, config=None, profile=None, at=None, now=None)"

DOC = "\n".join([
    "Run a Brask expression over the vault arbor \u2014 `kiv q`, as a",
    "function.",
    "",
    "- `config`: path to a kiv config.toml; default is the CLI's own",
    "  resolution (`KIV_CONFIG`, then `~/.kiv/config.toml`).",
    '- `profile`: operate on the named profile (`"all"` widens).',
    '- `at`: a stateref for historical reads (`"~8"`, a hash prefix,',
    "  an ISO instant) \u2014 the `--at` flag.",
    "- `now`: an ISO instant pinning `now()` \u2014 the `--now` flag;",
    "  unset, one clock read binds it.",
    "",
    "Node results return as kiv display strings; value results as",
    "typed Python values.",
])


def test_module_record():
    assert kiv.__version__ == "0.3.2"
    assert _kiv.__name__ == "kiv._kiv"
    assert sorted(n for n in vars(_kiv) if not n.startswith("__")) == ["q"]
    assert kiv.q.__name__ == "q"
    assert str(inspect.signature(kiv.q)) == SIGNATURE
    assert kiv.q.__text_signature__ == SIGNATURE
    assert kiv.q.__doc__ == DOC
    assert _kiv.__file__.endswith("_kiv.abi3.so")


@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, "q() missing 1 required positional argument: 'expr'"),
    ((), {"config": "x"}, "q() missing 1 required positional argument: 'expr'"),
    (("a", "b"), {}, "q() takes 1 positional arguments but 2 were given"),
    (("a", "b", "c"), {}, "q() takes 1 positional arguments but 3 were given"),
    (("a",), {"expr": "b"}, "q() got multiple values for argument 'expr'"),
    (("a",), {"bogus": 1}, "q() got an unexpected keyword argument 'bogus'"),
    ((1,), {}, "argument 'expr': 'int' object is not an instance of 'str'"),
    ((None,), {}, "argument 'expr': 'NoneType' object is not an instance of 'str'"),
    ((), {"expr": None}, "argument 'expr': 'NoneType' object is not an instance of 'str'"),
    (("a",), {"config": b"x"}, "argument 'config': 'bytes' object is not an instance of 'str'"),
    (("a",), {"profile": 3}, "argument 'profile': 'int' object is not an instance of 'str'"),
    (("a",), {"at": 1.5}, "argument 'at': 'float' object is not an instance of 'str'"),
    (("a",), {"now": []}, "argument 'now': 'list' object is not an instance of 'str'"),
])
def test_argument_errors(args, kwargs, message):
    with pytest.raises(TypeError) as e:
        kiv.q(*args, **kwargs)
    assert str(e.value) == message


def test_type_errors_come_before_the_configuration_is_read(home, write_config):
    bad = write_config("this is not toml")
    with pytest.raises(TypeError):
        kiv.q("/", config=bad, profile=7)


def test_unpaired_surrogate_raises_the_interpreters_encoding_error(home):
    with pytest.raises(UnicodeEncodeError):
        kiv.q("\ud800")


def test_str_subclass_is_accepted(home):
    class S(str):
        pass
    with pytest.raises(ValueError, match="^not found: no kiv vault at "):
        kiv.q(S("/"))


def test_keyword_expr_and_none_are_absent(home):
    expected = f"not found: no kiv vault at {home}/.local/share/kiv/vault (run `kiv init` first)"
    for kwargs in ({"expr": "/"}, {"expr": "/", "config": None, "at": None, "now": None, "profile": None},
                   {"expr": "/", "profile": "someone"}):
        with pytest.raises(ValueError) as e:
            kiv.q(**kwargs)
        assert str(e.value) == expected


def test_module_imports_under_every_python3_on_the_machine(tmp_path):
    # The module is built against the stable ABI: every Python 3 here loads the same file.
    import shutil
    pythons = {p for p in (shutil.which("python3"), "/usr/bin/python3", sys.executable) if p}
    code = "import kiv; print(kiv.__version__)"
    for py in pythons:
        # A sanitizer build's module needs its runtime preloaded, so those settings pass on.
        sanitizer = {k: v for k, v in os.environ.items()
                     if k in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
        out = subprocess.run([py, "-c", code], capture_output=True, text=True,
                             env={"PYTHONPATH": str(__import__("pathlib").Path(kiv.__file__).parent.parent),
                                  "PATH": "/usr/bin:/bin", **sanitizer})
        assert out.returncode == 0, (py, out.stderr)
        assert out.stdout.strip() == "0.3.2"
