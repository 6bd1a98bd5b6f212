"""Hostile configuration files and vault files: documents that would exhaust the stack or take
unbounded time, files that never end, crafted index databases, read-only vaults and paths with
NUL bytes. Each call that could crash runs in a child process with a time limit, and ends in a
result or a clean error."""

import json
import os
import subprocess
import sys

import pytest

import kiv
from kivvault import KivVault

NOW = "2025-01-01T00:00:00Z"
TIMEOUT = 60

CHILD = """
import json, sys
import kiv
try:
    out = ["ok", kiv.q(sys.argv[1], config=sys.argv[2], now="2025-01-01T00:00:00Z")]
except Exception as e:
    out = [type(e).__name__, str(e)]
print(json.dumps(out))
"""


def call(config, query="/*"):
    """kiv.q(query, config=config) in a child; ["ok", result] or [exception type, text]."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))
    try:
        proc = subprocess.run([sys.executable, "-c", CHILD, query, str(config)], env=env,
                              capture_output=True, timeout=TIMEOUT, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail(f"kiv.q hung with {config}")
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")[-3000:]
    return json.loads(proc.stdout)


@pytest.fixture
def vault(tmp_path):
    """A vault with one profile at tmp/vault; returns its config path."""
    b = KivVault()
    b.profile("p")
    return b.write(tmp_path)


def config_error(detail):
    return ["ConfigError", "substrate: config.toml: " + detail]


def test_configurations_that_used_to_crash_or_run_away(tmp_path):
    deep = config_error("values nest more than 64 levels deep")
    cases = [
        ("x = " + "[" * 7000, deep),
        ("x = " + "{a = " * 5000 + "1" + "}" * 5000, deep),
        ("a." * 20000 + "a = 1", deep),
        ("x = {" + ", ".join(f"k{i} = 1" for i in range(5000)) + "}",
         config_error("lines too long and too full of values to read")),
        ("a." * 100000 + "a = 1", config_error("the file is larger than 65536 bytes")),
    ]
    for text, expected in cases:
        path = tmp_path / "config.toml"
        path.write_text('vault = "/nonexistent"\n' + text + "\n")
        assert call(path) == expected, text[:40]


def test_configuration_that_never_ends(tmp_path):
    os.symlink("/dev/zero", tmp_path / "config.toml")
    assert call(tmp_path / "config.toml") == config_error("the file is larger than 65536 bytes")


def test_a_foreign_file_as_configuration_is_quoted_only_briefly(tmp_path):
    path = tmp_path / "passwd"
    path.write_text("root:x:0:0:root:/root:/bin/bash\n" + "user:x:1000:1000::/home/user:/bin/sh\n")
    with pytest.raises(kiv.ConfigError) as e:
        kiv.q("/*", config=str(path))
    assert str(e.value) == ('substrate: config.toml: line 1: missing key-value separator `=` in '
                            '"root:x:0:0:root:/root:/bin/bash"')


def test_nul_bytes_in_paths_are_refused(vault, tmp_path):
    with pytest.raises(kiv.ConfigError, match="^io: embedded null byte$"):
        kiv.q("/*", config=vault + "\0.toml")
    path = tmp_path / "nul.toml"
    path.write_text('vault = "%s\\u0000/elsewhere"\n' % (tmp_path / "vault"))
    with pytest.raises(kiv.ConfigError,
                       match="^substrate: config.toml: the vault path contains a NUL"):
        kiv.q("/*", config=str(path))
