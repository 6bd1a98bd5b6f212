/*
 * Converts a query outcome into one Python list: the node texts first, then each value converted.
 * Scalars become None, bool, int, float or str; instants and durations are built by calling the
 * datetime module, and quantities become their display text. Lists and records become lists and
 * dicts, built by an iterative depth-first walk that keeps the open containers on its own stack.
 * Each step returns null as soon as a Python call fails, and PyRef releases whatever was built so
 * far.
 */
#include "kiv/src/py_convert.h"

#include <vector>

#include "base/src/fault.h"
#include "brask/src/value/value.h"
#include "kiv/src/py_ref.h"

namespace kiv {
namespace {

using brask::Kind;
using brask::Value;

PyObject* text(std::string_view s) {
  // The length is passed, so embedded NULs are kept; ill-formed UTF-8 fails with the interpreter's
  // decode error instead of being replaced.
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// A missing attribute returns null with the lookup's exception set; the callable is released once
// the call returns.
PyObject* call_attr(PyObject* obj, const char* name, PyObject* args, PyObject* kwargs = nullptr) {
  PyRef fn(PyObject_GetAttrString(obj, name));
  if (!fn) return nullptr;
  return PyObject_Call(fn.get(), args, kwargs);
}

// datetime.datetime.fromtimestamp(s, tz).replace(microsecond=n // 1000), with tz a fixed
// offset when the instant carries one and UTC otherwise.
PyObject* instant(const brask::Instant& i) {
  PyRef dt(PyImport_ImportModule("datetime"));
  if (!dt) return nullptr;
  PyRef tz;
  // The offset is in minutes and becomes the seconds argument of timedelta(0, s): an offset of 90
  // gives timedelta(seconds=5400), a +01:30 zone.
  if (i.has_zone && i.offset != 0) {
    PyRef args(Py_BuildValue("(iL)", 0, static_cast<long long>(i.offset) * 60));
    if (!args) return nullptr;
    PyRef delta(call_attr(dt.get(), "timedelta", args.get()));
    if (!delta) return nullptr;
    PyRef tz_args(PyTuple_Pack(1, delta.get()));
    if (!tz_args) return nullptr;
    tz = PyRef(call_attr(dt.get(), "timezone", tz_args.get()));
  } else if (i.has_zone) {
    // A zone of offset 0 is still an offset: timezone(timedelta(0, 0)) equals timezone.utc.
    PyRef timezone(PyObject_GetAttrString(dt.get(), "timezone"));
    if (!timezone) return nullptr;
    tz = PyRef(PyObject_GetAttrString(timezone.get(), "utc"));
  } else {
    // An instant without a zone is given UTC, the same zone as an explicit zero offset.
    PyRef timezone(PyObject_GetAttrString(dt.get(), "timezone"));
    if (!timezone) return nullptr;
    tz = PyRef(PyObject_GetAttrString(timezone.get(), "utc"));
  }
  if (!tz) return nullptr;
  PyRef cls(PyObject_GetAttrString(dt.get(), "datetime"));
  if (!cls) return nullptr;
  PyRef seconds(PyLong_FromLongLong(i.seconds));
  if (!seconds) return nullptr;
  PyRef args(PyTuple_Pack(2, seconds.get(), tz.get()));
  if (!args) return nullptr;
  // fromtimestamp with a zone places the whole seconds in that zone's wall time; the sub-second
  // part is set by replace below.
  PyRef stamp(call_attr(cls.get(), "fromtimestamp", args.get()));
  if (!stamp) return nullptr;
  PyRef empty(PyTuple_New(0));
  // Nanoseconds are truncated to microseconds: 123456789 ns becomes microsecond=123456.
  PyRef kwargs(Py_BuildValue("{s:I}", "microsecond", static_cast<unsigned>(i.nanos / 1000)));
  if (!empty || !kwargs) return nullptr;
  return call_attr(stamp.get(), "replace", empty.get(), kwargs.get());
}

PyObject* duration(const brask::Duration& d) {
  PyRef dt(PyImport_ImportModule("datetime"));
  if (!dt) return nullptr;
  // timedelta(days, seconds, microseconds) with days 0; timedelta itself carries seconds beyond a
  // day into days, and nanoseconds are truncated as for instants.
  PyRef args(Py_BuildValue("(iLI)", 0, static_cast<long long>(d.seconds),
                           static_cast<unsigned>(d.nanos / 1000)));
  if (!args) return nullptr;
  return call_attr(dt.get(), "timedelta", args.get());
}

// Converts depth first with an explicit stack, so nesting depth never reaches the C stack.
PyObject* convert(const Value& root) {
  // A container being filled: its source value, the Python list or dict under construction, and
  // the index of the next child to open.
  struct Frame {
    const Value* value;
    PyRef container;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  PyRef result;
  const auto scalar = [](const Value& v) -> PyObject* {
    switch (v.kind()) {
      case Kind::Null:
        Py_INCREF(Py_None);
        return Py_None;
      case Kind::Bool:
        return PyBool_FromLong(v.bool_value());
      case Kind::Int:
        return PyLong_FromLongLong(v.int_value());
      case Kind::Float:
        return PyFloat_FromDouble(v.float_value());
      case Kind::Text:
        return text(v.text());
      case Kind::Instant:
        return instant(v.instant());
      case Kind::Duration:
        return duration(v.duration());
      case Kind::Quantity:
        // Quantities have no Python counterpart here and are handed over as their display text.
        return text(brask::display_text(v));
      case Kind::List:
      case Kind::Record:
        break;
    }
    // `open` makes containers itself: one reaching here is a broken caller.
    base::fault("scalar conversion of a container");
  };
  // Places a finished object into the frame on top of the stack, or makes it the result.
  const auto deliver = [&](PyRef obj) -> bool {
    if (stack.empty()) {
      result = std::move(obj);
      return true;
    }
    Frame& f = stack.back();
    if (f.value->is(Kind::List)) return PyList_Append(f.container.get(), obj.get()) == 0;
    // next was advanced past this child before it was opened, so the record entry whose value this
    // is sits at next - 1.
    const auto& entry = f.value->record()[f.next - 1];
    PyRef key(text(entry.name));
    // PyDict_SetItem overwrites, so a record with a repeated name keeps only the last value under
    // that key.
    return key && PyDict_SetItem(f.container.get(), key.get(), obj.get()) == 0;
  };
  const auto open = [&](const Value& v) -> bool {
    if (v.is(Kind::List) || v.is(Kind::Record)) {
      PyRef c(v.is(Kind::List) ? PyList_New(0) : PyDict_New());
      if (!c) return false;
      // Only containers are pushed; their children are opened later by the main loop, one per
      // pass.
      stack.push_back(Frame{&v, std::move(c), 0});
      return true;
    }
    PyRef obj(scalar(v));
    return obj && deliver(std::move(obj));
  };
  if (!open(root)) return nullptr;
  // Each pass opens the next child of the top frame or, when none remain, pops the frame and
  // delivers its container upward. For {a: [1]}: the dict is pushed, its list is pushed, 1 goes
  // into the list, the finished list goes into the dict under "a", and the finished dict becomes
  // the result.
  while (!stack.empty()) {
    Frame& f = stack.back();
    size_t size = f.value->is(Kind::List) ? f.value->list().size() : f.value->record().size();
    if (f.next < size) {
      const Value& child =
          f.value->is(Kind::List) ? f.value->list()[f.next] : f.value->record()[f.next].value;
      // next is advanced before open because open may push a frame, which can reallocate the stack
      // and leave `f` dangling.
      ++f.next;
      if (!open(child)) return nullptr;
      continue;
    }
    // The container is moved out before pop_back destroys the frame holding it.
    PyRef done = std::move(f.container);
    stack.pop_back();
    if (!deliver(std::move(done))) return nullptr;
  }
  // result was set exactly once, when the root was delivered with the stack empty.
  return result.release();
}

}  // namespace

PyObject* convert_outcome(const QueryOutcome& outcome) {
  PyRef list(PyList_New(0));
  if (!list) return nullptr;
  for (const auto& t : outcome.nodes) {
    PyRef item(text(t));
    if (!item || PyList_Append(list.get(), item.get()) != 0) return nullptr;
  }
  for (const auto& v : outcome.values) {
    PyRef item(convert(v));
    if (!item || PyList_Append(list.get(), item.get()) != 0) return nullptr;
  }
  return list.release();
}

}  // namespace kiv
