#include "kiv/src/py_convert.h"

#include "kiv/src/py_ref.h"

namespace kiv {

PyObject* convert_outcome(const QueryOutcome& outcome) {
  PyRef list(PyList_New(0));
  if (!list) return nullptr;
  for (const auto& text : outcome.nodes) {
    PyRef item(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    if (!item || PyList_Append(list.get(), item.get()) != 0) return nullptr;
  }
  return list.release();
}

}  // namespace kiv
