"""`kiv init`, run as a user runs it: creates a vault and a config naming it, never overwrites
either, and uses the default places when none are given."""

import os
import subprocess
import sys

import kiv

PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(kiv.__file__)))


def kiv_cli(*args, env=None, cwd=None):
    full_env = dict(os.environ if env is None else env, PYTHONPATH=PACKAGE_PARENT)
    return subprocess.run([sys.executable, "-m", "kiv", *args], capture_output=True, text=True,
                          env=full_env, cwd=cwd, check=False)


def test_init_creates_a_readable_empty_vault_and_its_config(tmp_path):
    r = kiv_cli("init", "--vault", "v", "--config", "conf/kiv.toml", cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    vault = tmp_path / "v"
    assert (tmp_path / "conf/kiv.toml").read_text().endswith(f'vault = "{vault}"\n')
    assert sorted(os.listdir(vault / "cella")) == ["deposita", "pinakes", "pinax-locks", "tmp"]
    assert kiv.q("/*", config=str(tmp_path / "conf/kiv.toml")) == []
    assert kiv.q("= 1", config=str(tmp_path / "conf/kiv.toml"), at="~0") == [1]


def test_init_never_overwrites_a_vault_or_a_config(tmp_path):
    assert kiv_cli("init", "--vault", "v", "--config", "c.toml", cwd=tmp_path).returncode == 0
    head = (tmp_path / "v/cella/pinakes/head").read_bytes()
    config = (tmp_path / "c.toml").read_text()
    cases = [
        (["--vault", "v", "--config", "c.toml"], "already exists"),
        (["--vault", "v", "--config", "other.toml"], "a kiv vault already exists at"),
        (["--vault", "w", "--config", "c.toml"], "c.toml already exists and names the vault"),
    ]
    for args, message in cases:
        r = kiv_cli("init", *args, cwd=tmp_path)
        assert (r.returncode, r.stdout) == (3, ""), args
        assert r.stderr.startswith("kiv init: ") and message in r.stderr, (args, r.stderr)
    assert (tmp_path / "v/cella/pinakes/head").read_bytes() == head
    assert (tmp_path / "c.toml").read_text() == config
    assert not (tmp_path / "other.toml").exists() and not (tmp_path / "w").exists()


def test_init_creates_the_vault_an_existing_config_names(tmp_path):
    config = tmp_path / "c.toml"
    config.write_text(f'vault = "{tmp_path}/named"\neditor = "vi"\n')
    r = kiv_cli("init", "--config", str(config))
    assert r.returncode == 0, r.stderr
    assert config.read_text() == f'vault = "{tmp_path}/named"\neditor = "vi"\n'
    assert kiv.q("/*", config=str(config)) == []


def test_init_uses_the_default_places(home):
    env = dict(os.environ)
    r = kiv_cli("init", env=env)
    assert r.returncode == 0, r.stderr
    vault = home / ".local/share/kiv/vault"
    assert (vault / "cella/pinakes/head").is_file()
    assert (home / ".kiv/config.toml").read_text().endswith(f'vault = "{vault}"\n')
    assert kiv.q("/*") == []
