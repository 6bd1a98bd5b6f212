// The extension's module kiv._write, private to the package's command line: the writer behind
// `kiv init` and `kiv import`. It lives in the same shared library as kiv._kiv (the package
// loads it from that file under its own name), so kiv._kiv keeps exporting only q.

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "ingest/src/importer.h"
#include "ingest/src/init_vault.h"
#include "kiv/src/config.h"
#include "kiv/src/errors.h"
#include "kiv/src/py_boundary.h"
#include "kiv/src/py_ref.h"
#include "vault/src/instant.h"

namespace kiv {
namespace {

// A path or text argument as bytes (str through the file-system encoding, or bytes); none for
// None. False with an exception set on failure.
bool path_arg(PyObject* obj, std::optional<std::string>& out) {
  if (obj == nullptr || obj == Py_None) return true;
  PyObject* converted = nullptr;
  if (!PyUnicode_FSConverter(obj, &converted)) return false;
  PyRef bytes(converted);
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) != 0) return false;
  out.emplace(data, static_cast<std::size_t>(size));
  return true;
}

PyObject* text_object(const std::string& text) {
  return PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* raise_value_error(const std::string& text) {
  PyRef message(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  if (message) PyErr_SetObject(PyExc_ValueError, message.get());
  return nullptr;
}

// The instant of a new state: the `created_at` text read as an ISO instant, or the clock.
bool creation_instant(const std::optional<std::string>& text, std::int64_t& out) {
  if (!text) {
    out = std::chrono::duration_cast<std::chrono::nanoseconds>(
              std::chrono::system_clock::now().time_since_epoch())
              .count();
    return true;
  }
  auto ns = vault::parse_instant(*text);
  if (!ns) {
    raise_value_error(bad_created_at(*text));
    return false;
  }
  out = *ns;
  return true;
}

// Lock waits poll for Ctrl-C; a pending signal's exception ends the wait.
ingest::WriteOptions write_options(bool durable, bool& interrupted) {
  ingest::WriteOptions options;
  options.durable = durable;
  options.still_waiting = [&interrupted] {
    if (PyErr_CheckSignals() != 0) interrupted = true;
    return !interrupted;
  };
  return options;
}

// config(config=None) -> (vault, config_path, exists): the vault directory a config names (the
// defaults when the file does not exist), the file consulted, and whether it exists.
PyObject* config_impl(PyObject* args, PyObject* kwargs) {
  static const char* names[] = {"config", nullptr};
  PyObject* config_obj = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:config", const_cast<char**>(names),
                                   &config_obj)) {
    return nullptr;
  }
  std::optional<std::string> config_path;
  if (!path_arg(config_obj, config_path)) return nullptr;
  auto config = config_path ? load_config_from(*config_path) : load_config_default();
  if (!config) return raise_value_error(config.error().display());
  bool exists = ::access(config->config_path.c_str(), F_OK) == 0;
  PyRef vault(text_object(config->vault));
  PyRef path(text_object(config->config_path));
  if (!vault || !path) return nullptr;
  return Py_BuildValue("(OOO)", vault.get(), path.get(), exists ? Py_True : Py_False);
}

// init_vault(vault, *, created_at=None, durable=True): creates an empty vault.
PyObject* init_vault_impl(PyObject* args, PyObject* kwargs) {
  static const char* names[] = {"vault", "created_at", "durable", nullptr};
  PyObject* vault_obj = nullptr;
  PyObject* created_obj = nullptr;
  int durable = 1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$Op:init_vault", const_cast<char**>(names),
                                   &vault_obj, &created_obj, &durable)) {
    return nullptr;
  }
  std::optional<std::string> vault, created;
  if (!path_arg(vault_obj, vault) || !path_arg(created_obj, created)) return nullptr;
  if (!vault) {
    PyErr_SetString(PyExc_TypeError, kInitVaultNeedsVault);
    return nullptr;
  }
  std::int64_t created_at_ns = 0;
  if (!creation_instant(created, created_at_ns)) return nullptr;
  bool interrupted = false;
  auto ok = ingest::init_vault(*vault, created_at_ns, write_options(durable != 0, interrupted));
  if (interrupted) return nullptr;
  if (!ok) return raise_value_error(ok.error().text);
  Py_RETURN_NONE;
}

// import_folder(folder, vault, *, space=None, created_at=None, progress=None, durable=True)
// -> dict: imports or syncs a folder of notes into a space (for `kiv import`). `progress` is
// called as progress(done, total); an exception it raises stops the import with nothing
// committed.
PyObject* import_folder_impl(PyObject* args, PyObject* kwargs) {
  static const char* names[] = {"folder",   "vault",   "space", "created_at",
                                "progress", "durable", nullptr};
  PyObject *folder_obj = nullptr, *vault_obj = nullptr, *space_obj = nullptr,
           *created_obj = nullptr, *progress_obj = nullptr;
  int durable = 1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$OOOp:import_folder",
                                   const_cast<char**>(names), &folder_obj, &vault_obj, &space_obj,
                                   &created_obj, &progress_obj, &durable)) {
    return nullptr;
  }
  std::optional<std::string> folder, vault, space, created;
  if (!path_arg(folder_obj, folder) || !path_arg(vault_obj, vault) || !path_arg(space_obj, space) ||
      !path_arg(created_obj, created)) {
    return nullptr;
  }
  if (!folder || !vault) {
    PyErr_SetString(PyExc_TypeError, kImportNeedsFolderAndVault);
    return nullptr;
  }
  if (progress_obj == Py_None) progress_obj = nullptr;
  if (progress_obj != nullptr && !PyCallable_Check(progress_obj)) {
    PyErr_SetString(PyExc_TypeError, kImportProgressNotCallable);
    return nullptr;
  }
  ingest::ImportOptions options;
  options.folder = *folder;
  options.space = space.value_or("");
  if (!creation_instant(created, options.created_at_ns)) return nullptr;
  bool interrupted = false;
  options.write = write_options(durable != 0, interrupted);
  bool callback_failed = false;
  if (progress_obj != nullptr) {
    options.progress = [&](std::size_t done, std::size_t total) {
      PyRef r(PyObject_CallFunction(progress_obj, "nn", static_cast<Py_ssize_t>(done),
                                    static_cast<Py_ssize_t>(total)));
      if (!r) callback_failed = true;
      return !callback_failed;
    };
  }
  auto summary = ingest::import_folder(*vault, options);
  if (interrupted || callback_failed) return nullptr;
  if (!summary) return raise_value_error(summary.error().text);

  PyRef problems(PyList_New(0));
  if (!problems) return nullptr;
  for (const auto& p : summary->problems) {
    PyRef path(text_object(p.path));
    PyRef text(
        PyUnicode_DecodeUTF8(p.text.data(), static_cast<Py_ssize_t>(p.text.size()), "replace"));
    if (!path || !text) return nullptr;
    PyRef pair(PyTuple_Pack(2, path.get(), text.get()));
    if (!pair || PyList_Append(problems.get(), pair.get()) != 0) return nullptr;
  }
  PyRef space_name(text_object(summary->space));
  if (!space_name) return nullptr;
  std::string state = summary->state ? blobstore::hash_to_hex(*summary->state) : std::string();
  PyRef state_obj(summary->state ? PyUnicode_FromString(state.c_str())
                                 : (Py_INCREF(Py_None), Py_None));
  if (!state_obj) return nullptr;
  return Py_BuildValue("{sOsnsnsnsnsnsOsO}", "space", space_name.get(), "added",
                       static_cast<Py_ssize_t>(summary->added), "changed",
                       static_cast<Py_ssize_t>(summary->changed), "removed",
                       static_cast<Py_ssize_t>(summary->removed), "renamed",
                       static_cast<Py_ssize_t>(summary->renamed), "unchanged",
                       static_cast<Py_ssize_t>(summary->unchanged), "problems", problems.get(),
                       "state", state_obj.get());
}

template <PyObject* (*Impl)(PyObject*, PyObject*)>
PyObject* entry(PyObject* /*self*/, PyObject* args, PyObject* kwargs) {
  return guarded([&] { return Impl(args, kwargs); });
}

PyMethodDef ingest_methods[] = {
    {"config", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<config_impl>)),
     METH_VARARGS | METH_KEYWORDS, "The vault a configuration names (for the command line)."},
    {"init_vault",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<init_vault_impl>)),
     METH_VARARGS | METH_KEYWORDS, "Create an empty vault (for `kiv init`)."},
    {"import_folder",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<import_folder_impl>)),
     METH_VARARGS | METH_KEYWORDS, "Import or sync a folder of notes (for `kiv import`)."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot module_slots[] = {
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_write",
    "The writer behind kiv init and kiv import, private to the package's command line.",
    0,
    ingest_methods,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace kiv

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__write() {
  return PyModuleDef_Init(&kiv::module_def);
}
