#pragma once
// The boundary between the interpreter and the C++ code, shared by the extension's modules:
// every C++ exception is caught here and turned into a Python exception, nothing ever unwinds
// into the interpreter, and long work stops at safe points when a signal is pending.

#include <Python.h>

#include <exception>
#include <new>
#include <optional>
#include <string>

#include "base/src/interrupt.h"
#include "kiv/src/driver.h"

namespace kiv {

// The exception type of internal faults, derived directly from BaseException so that a
// caller's `except Exception` does not swallow a broken invariant. Null with an exception set
// if it cannot be created.
PyObject* fault_type();

// Raises the fault exception with `message`. A failure while doing so is a second fault, and
// the process cannot continue safely: it aborts.
void raise_fault(const char* message) noexcept;

// The package's error classes, all subclasses of ValueError: kiv.Error and, below it,
// kiv.QueryError, kiv.VaultError and kiv.ConfigError. Created once per process on first use;
// borrowed references, null with an exception set if they cannot be created.
PyObject* error_base();
PyObject* error_class(FailureClass cls);

// Raises the exception of `failure`: its class, its exact message.
void raise_failure(const CallFailure& failure);

// The name of an object's type, for messages.
std::string type_name(PyObject* obj);

// Copies a str argument into UTF-8 text; None and null leave `out` empty. False with an
// exception set on failure: TypeError "argument '{param}': '{type}' object is not an instance
// of 'str'" for a non-str, the interpreter's own encoding error for a str with lone surrogates.
bool to_text(PyObject* obj, const char* param, std::optional<std::string>& out);
// Copies a required str argument (present, checked by the caller) into UTF-8 text: as to_text,
// but None is refused with the same TypeError as any other non-str.
bool to_required_text(PyObject* obj, const char* param, std::string& out);

// Adds `object` (borrowed; null when creating it failed, with an exception set) to `module` as
// `name`. False with an exception set on failure.
bool add_to_module(PyObject* module, const char* name, PyObject* object);

// The interrupt check of a call: runs the interpreter's pending signal handlers; true when one
// raised (the exception is then set).
bool signal_raised();

// Runs `body` and converts any C++ exception into a Python exception. `body` returns the new
// reference to hand back, or null with a Python exception set. While it runs, pending signals
// are checked at the safe points of long work; a handler that raises (Ctrl-C) stops the work
// and its exception is what the call raises. Running out of memory is an ordinary failure of
// the call, not a broken invariant: it raises the interpreter's own MemoryError, which needs no
// allocation. Every other exception is a fault.
//
// The C++ runtime keeps its exception state in thread-local storage that the C library sets up
// on first use in each thread, and aborts the process if it cannot. Asking for that state
// before any work makes the first use happen now, not while an allocation failure is thrown
// (the answer is kept in a volatile so that the call is not dropped as pure).
template <class F>
PyObject* guarded(F&& body) noexcept {
  [[maybe_unused]] volatile int unwinding = std::uncaught_exceptions();
  try {
    base::InterruptScope scope(&signal_raised);
    return body();
  } catch (const base::Interrupted&) {
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_fault(e.what());
  } catch (...) {
    raise_fault("unknown internal fault");
  }
  return nullptr;
}

// The Py_mod_exec step of a module behind the same boundary as a call: runs `body`, which
// returns true when done and false with an exception set; 0 or -1 as the slot requires.
template <class F>
int guarded_exec(F&& body) noexcept {
  PyObject* result = guarded([&]() -> PyObject* {
    if (!body()) return nullptr;
    Py_INCREF(Py_None);
    return Py_None;
  });
  if (result == nullptr) return -1;
  Py_DECREF(result);
  return 0;
}

}  // namespace kiv
