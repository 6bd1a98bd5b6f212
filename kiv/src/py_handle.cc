// The extension's second module, kiv._handle: the exception classes of the package and the
// native vault handle that kiv.Vault wraps. It lives in the same shared library as kiv._kiv
// (the package loads it from that file under its own name), so both modules share one set of
// exception classes and one copy of everything else, and kiv._kiv keeps exporting only q.
//
// A handle serialises its calls with its own lock. The interpreter lock stays held while a call
// works (signals are checked at safe points), but Python code can run in the middle of a call
// (a signal handler, a conversion) and let another thread in: that thread waits for the
// handle's lock with the interpreter lock released. A call that re-enters its handle from the
// same thread fails instead of waiting for itself.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "blobstore/src/blob_hash.h"
#include "kiv/src/errors.h"
#include "kiv/src/handle.h"
#include "kiv/src/py_boundary.h"
#include "kiv/src/py_convert.h"
#include "kiv/src/py_ref.h"

namespace kiv {
namespace {

struct HandleState {
  std::mutex lock;
  std::atomic<std::thread::id> owner{};
  std::unique_ptr<VaultHandle> handle;  // null once closed
};

struct HandleObject {
  PyObject_HEAD HandleState* state;
};

HandleState& state_of(PyObject* self) { return *reinterpret_cast<HandleObject*>(self)->state; }

// Holds a handle's lock for one call.
class CallLock {
 public:
  // False with an exception set when the lock cannot be taken.
  bool acquire(HandleState& s) {
    const auto me = std::this_thread::get_id();
    if (!s.lock.try_lock()) {
      if (s.owner.load() == me) {
        PyErr_SetString(PyExc_RuntimeError, kHandleBusy);
        return false;
      }
      PyThreadState* saved = PyEval_SaveThread();
      s.lock.lock();
      PyEval_RestoreThread(saved);
    }
    s.owner.store(me);
    held_ = &s;
    return true;
  }
  ~CallLock() {
    if (held_ == nullptr) return;
    held_->owner.store(std::thread::id{});
    held_->lock.unlock();
  }

 private:
  HandleState* held_ = nullptr;
};

// The open handle of a locked state, or null with the closed-handle error set.
VaultHandle* open_handle(HandleState& s) {
  if (!s.handle) PyErr_SetString(error_base(), kHandleClosed);
  return s.handle.get();
}

// The catch-up observer that calls `progress(rebuilding, states_done, states_total, facts_done,
// facts_total)`. The handle that keeps it keeps a reference to the callable; an exception the
// callable raises stops the catch-up (at a safe point: the state being applied rolls back) and
// becomes the exception of the call.
vault::SyncObserver progress_observer(PyObject* progress) {
  if (progress == nullptr || progress == Py_None) return {};
  Py_INCREF(progress);
  std::shared_ptr<PyObject> held(progress, [](PyObject* p) { Py_DECREF(p); });
  return [held](const vault::SyncProgress& p) {
    PyRef result(PyObject_CallFunction(held.get(), "(OKKKK)", p.rebuilding ? Py_True : Py_False,
                                       static_cast<unsigned long long>(p.states_done),
                                       static_cast<unsigned long long>(p.states_total),
                                       static_cast<unsigned long long>(p.facts_done),
                                       static_cast<unsigned long long>(p.facts_total)));
    if (!result) throw base::Interrupted{};
  };
}

PyObject* handle_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kNames[] = {"config", "progress", nullptr};
    PyObject* config_arg = nullptr;
    PyObject* progress_arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO:Handle", const_cast<char**>(kNames),
                                     &config_arg, &progress_arg))
      return nullptr;
    std::optional<std::string> config;
    if (!to_text(config_arg, "config", config)) return nullptr;
    if (progress_arg != nullptr && progress_arg != Py_None && !PyCallable_Check(progress_arg)) {
      PyErr_SetString(PyExc_TypeError, kProgressNotCallable);
      return nullptr;
    }
    auto handle = VaultHandle::open(config, progress_observer(progress_arg));
    if (!handle) {
      raise_failure(handle.error());
      return nullptr;
    }
    auto state = std::make_unique<HandleState>();
    state->handle = std::move(*handle);
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    if (self == nullptr) return nullptr;
    reinterpret_cast<HandleObject*>(self)->state = state.release();
    return self;
  });
}

void handle_dealloc(PyObject* self) {
  // Nothing else holds the object, so no call is running on it.
  delete reinterpret_cast<HandleObject*>(self)->state;
  PyTypeObject* type = Py_TYPE(self);
  auto free = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free(self);
  Py_DECREF(type);
}

// q(expr, at, now): at and now as texts or None.
PyObject* handle_q(PyObject* self, PyObject* args) {
  return guarded([&]() -> PyObject* {
    PyObject *expr_arg, *at_arg, *now_arg;
    if (!PyArg_ParseTuple(args, "OOO:q", &expr_arg, &at_arg, &now_arg)) return nullptr;
    std::string expr;
    std::optional<std::string> at, now;
    if (!to_required_text(expr_arg, "expr", expr) || !to_text(at_arg, "at", at) ||
        !to_text(now_arg, "now", now))
      return nullptr;
    CallLock lock;
    if (!lock.acquire(state_of(self))) return nullptr;
    VaultHandle* handle = open_handle(state_of(self));
    if (handle == nullptr) return nullptr;
    auto outcome = handle->query(expr, at, now);
    if (!outcome) {
      raise_failure(outcome.error());
      return nullptr;
    }
    return convert_outcome(*outcome);
  });
}

// states(limit): a list of (hash, created_at_ns, facts) tuples, newest first; limit is a
// non-negative int or None.
PyObject* handle_states(PyObject* self, PyObject* args) {
  return guarded([&]() -> PyObject* {
    PyObject* limit_arg;
    if (!PyArg_ParseTuple(args, "O:states", &limit_arg)) return nullptr;
    std::optional<std::uint64_t> limit;
    if (limit_arg != Py_None) {
      unsigned long long n = PyLong_AsUnsignedLongLong(limit_arg);
      if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return nullptr;
      limit = n;
    }
    CallLock lock;
    if (!lock.acquire(state_of(self))) return nullptr;
    VaultHandle* handle = open_handle(state_of(self));
    if (handle == nullptr) return nullptr;
    auto states = handle->states(limit);
    if (!states) {
      raise_failure(states.error());
      return nullptr;
    }
    PyRef list(PyList_New(0));
    if (!list) return nullptr;
    for (const StateSummary& s : *states) {
      std::string hash = blobstore::hash_to_hex(s.hash);
      PyRef item(Py_BuildValue("(s#LK)", hash.data(), static_cast<Py_ssize_t>(hash.size()),
                               static_cast<long long>(s.created_at_ns),
                               static_cast<unsigned long long>(s.facts)));
      if (!item || PyList_Append(list.get(), item.get()) != 0) return nullptr;
    }
    return list.release();
  });
}

PyObject* handle_head(PyObject* self, PyObject* /*unused*/) {
  return guarded([&]() -> PyObject* {
    CallLock lock;
    if (!lock.acquire(state_of(self))) return nullptr;
    VaultHandle* handle = open_handle(state_of(self));
    if (handle == nullptr) return nullptr;
    auto head = handle->head();
    if (!head) {
      raise_failure(head.error());
      return nullptr;
    }
    std::string hex = blobstore::hash_to_hex(*head);
    return PyUnicode_FromStringAndSize(hex.data(), static_cast<Py_ssize_t>(hex.size()));
  });
}

// The configured vault directory and the consulted configuration file, as a pair of texts.
PyObject* handle_where(PyObject* self, PyObject* /*unused*/) {
  return guarded([&]() -> PyObject* {
    CallLock lock;
    if (!lock.acquire(state_of(self))) return nullptr;
    VaultHandle* handle = open_handle(state_of(self));
    if (handle == nullptr) return nullptr;
    const Config& c = handle->config();
    return Py_BuildValue("(s#s#)", c.vault.data(), static_cast<Py_ssize_t>(c.vault.size()),
                         c.config_path.data(), static_cast<Py_ssize_t>(c.config_path.size()));
  });
}

PyObject* handle_arbors_built(PyObject* self, PyObject* /*unused*/) {
  return guarded([&]() -> PyObject* {
    CallLock lock;
    if (!lock.acquire(state_of(self))) return nullptr;
    VaultHandle* handle = open_handle(state_of(self));
    if (handle == nullptr) return nullptr;
    return PyLong_FromUnsignedLongLong(handle->arbors_built());
  });
}

// Drops everything the handle keeps; closing a closed handle does nothing.
PyObject* handle_close(PyObject* self, PyObject* /*unused*/) {
  return guarded([&]() -> PyObject* {
    CallLock lock;
    if (!lock.acquire(state_of(self))) return nullptr;
    state_of(self).handle.reset();
    Py_INCREF(Py_None);
    return Py_None;
  });
}

PyObject* handle_closed(PyObject* self, PyObject* /*unused*/) {
  return guarded([&]() -> PyObject* {
    CallLock lock;
    if (!lock.acquire(state_of(self))) return nullptr;
    return PyBool_FromLong(state_of(self).handle == nullptr);
  });
}

PyMethodDef handle_methods[] = {
    {"q", handle_q, METH_VARARGS, "q(expr, at, now): run a query; at and now are texts or None."},
    {"states", handle_states, METH_VARARGS,
     "states(limit): (hash, created_at_ns, facts) per state, newest first."},
    {"head", handle_head, METH_NOARGS, "head(): the hash of the vault's current head."},
    {"where", handle_where, METH_NOARGS, "where(): (vault directory, configuration file)."},
    {"arbors_built", handle_arbors_built, METH_NOARGS, "arbors_built(): arbors built so far."},
    {"close", handle_close, METH_NOARGS, "close(): release the vault and everything kept."},
    {"closed", handle_closed, METH_NOARGS, "closed(): whether close() was called."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot handle_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(handle_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(handle_dealloc)},
    {Py_tp_methods, handle_methods},
    {Py_tp_doc, const_cast<char*>("Handle(config): the native vault handle behind kiv.Vault.")},
    {0, nullptr},
};

PyType_Spec handle_spec = {"kiv._handle.Handle", sizeof(HandleObject), 0, Py_TPFLAGS_DEFAULT,
                           handle_slots};

int exec_module(PyObject* module) {
  return guarded_exec([&] {
    if (!add_to_module(module, "Error", error_base()) ||
        !add_to_module(module, "QueryError", error_class(FailureClass::Query)) ||
        !add_to_module(module, "VaultError", error_class(FailureClass::Vault)) ||
        !add_to_module(module, "ConfigError", error_class(FailureClass::Config)))
      return false;
    PyRef type(PyType_FromSpec(&handle_spec));
    return add_to_module(module, "Handle", type.get());
  });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_handle",
    "The native part of kiv.open and the exception classes of kiv.",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace kiv

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__handle() {
  return PyModuleDef_Init(&kiv::module_def);
}
