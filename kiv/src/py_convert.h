#pragma once
// Conversion of a query's outcome to a Python list. All Python object building lives here.

#include <Python.h>

#include "kiv/src/driver.h"

namespace kiv {

// Returns a new list, or null with the Python exception that a conversion raised; objects built
// before the failure are released.
PyObject* convert_outcome(const QueryOutcome& outcome);

}  // namespace kiv
