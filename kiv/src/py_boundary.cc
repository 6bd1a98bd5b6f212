/*
 * Creates the package's exception classes on first use and turns C++ failures and bad arguments
 * into Python exceptions. error_class finds the row of kClasses for a failure class and caches the
 * class it makes in the matching slot, deriving it from error_base; raise_failure uses that class
 * with the failure's text. to_required_text builds on to_text, and both report a non-str with the
 * same TypeError text. If the fault exception cannot be raised, the process aborts.
 */
#include "kiv/src/py_boundary.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/src/fault.h"
#include "kiv/src/errors.h"
#include "kiv/src/py_ref.h"

namespace kiv {

PyObject* fault_type() {
  static PyObject* type = nullptr;
  // The static is set only when creation succeeds; a failed creation leaves it null, so the next
  // call tries again.
  if (type == nullptr) type = PyErr_NewException("kiv.InternalFault", PyExc_BaseException, nullptr);
  return type;
}

void raise_fault(const char* message) noexcept {
  try {
    PyObject* type = fault_type();
    // Throwing sends a missing type down the same abort path as an exception thrown while setting
    // the error.
    if (type == nullptr) throw std::runtime_error("no fault type");
    PyErr_SetString(type, message);
  } catch (...) {
    std::fputs("uncaught panic at ffi boundary\n", stderr);
    std::abort();
  }
}

namespace {

constexpr const char* kErrorDoc =
    "A kiv failure: the configuration, the vault or the query. A subclass of ValueError, so\n"
    "`except ValueError` keeps catching every failure of kiv.q; the message is the same\n"
    "whichever class carries it. A `now` text that is not an instant raises kiv.Error itself.";

struct ClassSpec {
  FailureClass cls;
  const char* name;
  const char* doc;
};

constexpr std::array<ClassSpec, 3> kClasses = {{
    {FailureClass::Query, "kiv.QueryError",
     "The query is wrong: a lex or parse error, a construct not yet supported, the refused\n"
     "shell stage, or an evaluation failure. The message starts with \"brask: \"."},
    {FailureClass::Vault, "kiv.VaultError",
     "The vault cannot be read as asked: not found, damaged (substrate), changed by a\n"
     "concurrent writer (conflict), an unsupported protocol, or an `at` that names no state."},
    {FailureClass::Config, "kiv.ConfigError", "The configuration file cannot be read or parsed."},
}};

}  // namespace

PyObject* error_base() {
  static PyObject* base = nullptr;
  if (base == nullptr)
    base = PyErr_NewExceptionWithDoc("kiv.Error", kErrorDoc, PyExc_ValueError, nullptr);
  return base;
}

PyObject* error_class(FailureClass cls) {
  // One slot per kClasses row, each filled the first time its class is asked for; a failed
  // creation leaves the slot null and is retried next time.
  static std::array<PyObject*, kClasses.size()> made{};
  PyObject* base = error_base();
  if (base == nullptr) return nullptr;
  for (size_t i = 0; i < kClasses.size(); ++i) {
    if (kClasses[i].cls != cls) continue;
    if (made[i] == nullptr)
      made[i] = PyErr_NewExceptionWithDoc(kClasses[i].name, kClasses[i].doc, base, nullptr);
    return made[i];
  }
  // A failure class with no row in kClasses gets kiv.Error itself.
  return base;
}

void raise_failure(const CallFailure& failure) {
  PyObject* type = error_class(failure.cls);
  // A null type already carries the exception of the failed creation, which then is what the call
  // raises instead.
  if (type == nullptr) return;
  // Messages quote paths and query text, which need not be UTF-8 and may hold NUL: the message
  // keeps every byte, an ill-formed one shown as U+FFFD as paths are displayed.
  const std::string& text = failure.message;
  // If even this decoding fails, its own exception stays set and no failure class is raised.
  PyRef message(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  if (message) PyErr_SetObject(type, message.get());
}

std::string type_name(PyObject* obj) {
  PyRef name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__name__"));
  if (!name) {
    // Errors while naming the type are cleared so they cannot replace the TypeError the caller is
    // about to raise.
    PyErr_Clear();
    return "object";
  }
  PyRef bytes(PyUnicode_AsUTF8String(name.get()));
  if (!bytes) {
    PyErr_Clear();
    return "object";
  }
  // Built from a C string, the name ends at its first NUL byte.
  return std::string(PyBytes_AsString(bytes.get()));
}

namespace {

bool raise_not_text(PyObject* obj, const char* param) {
  // Always returns false, so callers can return its result directly.
  PyErr_SetString(PyExc_TypeError, not_text_argument(param, type_name(obj)).c_str());
  return false;
}

}  // namespace

bool to_text(PyObject* obj, const char* param, std::optional<std::string>& out) {
  // Both absent and None succeed without touching `out`, so any earlier value in it stays.
  if (obj == nullptr || obj == Py_None) return true;
  if (!PyUnicode_Check(obj)) return raise_not_text(obj, param);
  PyRef bytes(PyUnicode_AsUTF8String(obj));
  if (!bytes) return false;
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) != 0) return false;
  // The bytes are copied out here because `data` points into `bytes`, which is released at the end
  // of the scope.
  out.emplace(data, static_cast<size_t>(size));
  return true;
}

bool to_required_text(PyObject* obj, const char* param, std::string& out) {
  // Argument parsing supplies required arguments, so a null one is a broken invariant reported
  // through base::fault, not a TypeError.
  if (obj == nullptr) base::fault("to_required_text: no argument");
  // None must be refused before to_text, which would accept it as absent.
  if (obj == Py_None) return raise_not_text(obj, param);
  std::optional<std::string> text;
  if (!to_text(obj, param, text)) return false;
  out = std::move(*text);
  return true;
}

bool add_to_module(PyObject* module, const char* name, PyObject* object) {
  if (object == nullptr) return false;
  // PyModule_AddObject takes the reference only on success, so the extra reference taken for the
  // borrowed object is dropped again when it fails.
  Py_INCREF(object);
  if (PyModule_AddObject(module, name, object) != 0) {
    Py_DECREF(object);
    return false;
  }
  return true;
}

bool signal_raised() { return PyErr_CheckSignals() != 0; }

}  // namespace kiv
