// The extension module _kiv: its record, the function q with its argument binding, and the
// boundary that turns every failure into a Python exception. Nothing thrown in C++ ever unwinds
// into the interpreter.

#include <Python.h>

#include <array>
#include <optional>
#include <string>

#include "kiv/src/driver.h"
#include "kiv/src/errors.h"
#include "kiv/src/py_boundary.h"
#include "kiv/src/py_convert.h"
#include "kiv/src/py_ref.h"

namespace kiv {
namespace {

// The package version, from pyproject.toml through the build.
constexpr const char* kVersion = KIV_VERSION;

// The first line is the text signature and the second its separator, so that the interpreter
// reports the signature and shows the rest as the docstring.
constexpr const char* kQDoc =
    "q(expr, *, config=None, profile=None, at=None, now=None)\n"
    "--\n"
    "\n"
    "Run a Brask expression over the vault arbor \u2014 `kiv q`, as a\n"
    "function.\n"
    "\n"
    "- `config`: path to a kiv config.toml; default is the CLI's own\n"
    "  resolution (`KIV_CONFIG`, then `~/.kiv/config.toml`).\n"
    "- `profile`: operate on the named profile (`\"all\"` widens).\n"
    "- `at`: a stateref for historical reads (`\"~8\"`, a hash prefix,\n"
    "  an ISO instant) \u2014 the `--at` flag.\n"
    "- `now`: an ISO instant pinning `now()` \u2014 the `--now` flag;\n"
    "  unset, one clock read binds it.\n"
    "\n"
    "Node results return as kiv display strings; value results as\n"
    "typed Python values.";

constexpr std::array<const char*, 5> kParamNames = {"expr", "config", "profile", "at", "now"};

// Binds the arguments of q(expr, *, config=None, profile=None, at=None, now=None) by the
// interpreter's usual rules. Fills `slots` with borrowed references (null when absent).
bool bind(PyObject* args, PyObject* kwargs, std::array<PyObject*, 5>& slots) {
  slots.fill(nullptr);
  Py_ssize_t npos = PyTuple_Size(args);
  if (npos > 1) {
    PyErr_SetString(PyExc_TypeError, q_too_many_positional(static_cast<size_t>(npos)).c_str());
    return false;
  }
  if (npos == 1) slots[0] = PyTuple_GetItem(args, 0);
  if (kwargs != nullptr) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      std::optional<std::string> name;
      if (!PyUnicode_Check(key)) {
        PyErr_SetString(PyExc_TypeError, kKeywordsMustBeStrings);
        return false;
      }
      if (!to_text(key, "keyword", name)) return false;
      size_t i = 0;
      while (i < kParamNames.size() && *name != kParamNames[i]) ++i;
      if (i == kParamNames.size()) {
        PyErr_SetString(PyExc_TypeError, q_unexpected_keyword(*name).c_str());
        return false;
      }
      if (slots[i] != nullptr) {
        PyErr_SetString(PyExc_TypeError, q_repeated_argument(*name).c_str());
        return false;
      }
      slots[i] = value;
    }
  }
  if (slots[0] == nullptr) {
    PyErr_SetString(PyExc_TypeError, kQMissingExpr);
    return false;
  }
  return true;
}

PyObject* q_impl(PyObject* args, PyObject* kwargs) {
  std::array<PyObject*, 5> slots;
  if (!bind(args, kwargs, slots)) return nullptr;

  std::string expr;
  std::array<std::optional<std::string>, 5> texts;
  if (!to_required_text(slots[0], kParamNames[0], expr)) return nullptr;
  for (size_t i = 1; i < slots.size(); ++i)
    if (!to_text(slots[i], kParamNames[i], texts[i])) return nullptr;

  QueryArgs query{std::move(expr), std::move(texts[1]), std::move(texts[2]), std::move(texts[3]),
                  std::move(texts[4])};
  auto outcome = run_query(query);
  if (!outcome) {
    raise_failure(outcome.error());
    return nullptr;
  }
  return convert_outcome(*outcome);
}

PyObject* q(PyObject* /*self*/, PyObject* args, PyObject* kwargs) {
  return guarded([&] { return q_impl(args, kwargs); });
}

int exec_module(PyObject* module) {
  return guarded_exec([&] {
    if (PyModule_AddStringConstant(module, "__version__", kVersion) != 0) return false;
    static PyMethodDef q_def = {"q", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(q)),
                                METH_VARARGS | METH_KEYWORDS, kQDoc};
    PyRef name(PyModule_GetNameObject(module));
    if (!name) return false;
    PyRef func(PyCFunction_NewEx(&q_def, nullptr, name.get()));
    return add_to_module(module, "q", func.get());
  });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_kiv", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace kiv

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__kiv() {
  return PyModuleDef_Init(&kiv::module_def);
}
