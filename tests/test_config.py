"""Configuration discovery and reading, observed through the vault directory q reports."""

import pytest

import kiv


def missing(path):
    return f"not found: no kiv vault at {path} (run `kiv init` first)"


def q_error(**kwargs):
    with pytest.raises(ValueError) as e:
        kiv.q("/", **kwargs)
    return str(e.value)


def test_defaults_without_any_file(home):
    assert q_error() == missing(f"{home}/.local/share/kiv/vault")
    assert q_error(config="/nonexistent/config.toml") == missing(f"{home}/.local/share/kiv/vault")


def test_xdg_data_home(home, monkeypatch):
    monkeypatch.setenv("XDG_DATA_HOME", "")
    assert q_error() == missing(f"{home}/.local/share/kiv/vault")
    monkeypatch.setenv("XDG_DATA_HOME", "/d")
    assert q_error() == missing("/d/kiv/vault")


def test_home_unset(home, monkeypatch):
    monkeypatch.delenv("HOME")
    assert q_error() == missing("/.local/share/kiv/vault")


def test_kiv_config_discovery(home, monkeypatch, write_config):
    (home / ".kiv").mkdir()
    (home / ".kiv" / "config.toml").write_text('vault = "/from/home"\n')
    assert q_error() == missing("/from/home")
    monkeypatch.setenv("KIV_CONFIG", write_config('vault = "/from/env"\n'))
    assert q_error() == missing("/from/env")
    # Set but empty: the empty path is consulted, is not found, and the defaults apply.
    monkeypatch.setenv("KIV_CONFIG", "")
    assert q_error() == missing(f"{home}/.local/share/kiv/vault")
    # An explicit config argument wins over both.
    assert q_error(config=write_config('vault = "/explicit"\n', "other.toml")) == missing("/explicit")


@pytest.mark.parametrize("text, vault", [
    ("", "{home}/.local/share/kiv/vault"),
    ('vault = "~/v"', "{home}/v"),
    ('vault = "~"', "~"),
    ('vault = "~user/v"', "~user/v"),
    ('vault = "rel/v"', "rel/v"),
    ('vault = "~//abs"', "/abs"),
    ("vault = 5", "{home}/.local/share/kiv/vault"),
    ('unknown = 1\nvault = "/v"\n[extract]\npdf = 3', "/v"),
])
def test_vault_key(home, write_config, text, vault):
    assert q_error(config=write_config(text)) == missing(vault.format(home=home))


def test_unreadable_files(home, tmp_path, write_config):
    assert q_error(config=write_config(b"vault = '\xff'\n")) == "io: stream did not contain valid UTF-8"
    assert q_error(config=str(tmp_path)) == "io: Is a directory (os error 21)"
    assert q_error(config=write_config("x") + "/below") == "io: Not a directory (os error 20)"


def test_malformed_toml_names_no_file(home, write_config):
    message = q_error(config=write_config("vault = [unclosed", "strange-name.toml"))
    assert message.startswith("substrate: config.toml: ")
    assert "strange-name" not in message
