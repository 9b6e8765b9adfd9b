// The thin layer between CPython's C API and the module: owned references, a scoped release of
// the interpreter lock, once-only cells, the boundary guard that turns C++ failures into Python
// exceptions, and argument conversion with the module's own error texts.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace quarn::py {

// An owned (strong) reference; the destructor drops it. Requires the interpreter lock.
class Ref {
 public:
  Ref() = default;
  static Ref steal(PyObject* object) { return Ref(object); }  // takes over a new reference
  static Ref borrow(PyObject* object) {                        // adds a reference of its own
    Py_XINCREF(object);
    return Ref(object);
  }
  Ref(const Ref& other) : object_(other.object_) { Py_XINCREF(object_); }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  PyObject* release() { return std::exchange(object_, nullptr); }  // hands the reference out
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) : object_(object) {}
  PyObject* object_ = nullptr;
};

// Releases the interpreter lock for the scope. No Python object may be touched inside.
class GilRelease {
 public:
  GilRelease() : state_(PyEval_SaveThread()) {}
  ~GilRelease() { PyEval_RestoreThread(state_); }
  GilRelease(const GilRelease&) = delete;
  GilRelease& operator=(const GilRelease&) = delete;

 private:
  PyThreadState* state_;
};

// A broken internal invariant. Thrown only inside the module; the boundary guard raises it as the
// internal-failure exception instead of ending the interpreter.
class InternalFailure : public std::exception {
 public:
  explicit InternalFailure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The internal-failure exception type (derives from BaseException, so `except Exception` lets it
// through). Borrowed reference, created on first use.
PyObject* internal_failure_type();
void raise_internal_failure(const char* message);
// MemoryError("out of memory in <where>"), for an allocation of the module that failed; a named
// failure of the core (OutOfMemory: a frame that could not be built, rows refused before they were
// made) gives its own text.
void raise_out_of_memory(std::string_view where, const std::exception& failure);

// Runs a boundary body; a C++ failure that escapes it becomes a Python exception and the result is
// the body's failure value. Every entry point from Python goes through it; `where` names the
// entry point (for example "Demo.load()") in a MemoryError that nothing nearer has explained.
template <class F>
auto guarded(std::string_view where, F&& body, decltype(body()) failure) noexcept
    -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc& failure) {
    raise_out_of_memory(where, failure);
  } catch (const std::length_error& failure) {  // a container asked to grow past what it can hold
    raise_out_of_memory(where, failure);
  } catch (const std::exception& error) {
    raise_internal_failure(error.what());
  } catch (...) {
    raise_internal_failure("unknown internal failure");
  }
  return failure;
}

// A value created once per process with the interpreter lock held. A thread that finds the
// creation under way in another thread waits for it with the lock released.
template <class T>
class OnceCell {
 public:
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &value_ : nullptr; }

  // `create` returns std::optional<T>; an empty result leaves the cell empty (error pending).
  template <class F>
  const T* get_or_create(F&& create) {
    if (const T* value = get()) return value;
    if (!mutex_.try_lock()) {
      if (creator_.load() == std::this_thread::get_id()) return nullptr;  // re-entered: refuse
      Py_BEGIN_ALLOW_THREADS mutex_.lock();
      Py_END_ALLOW_THREADS
    }
    std::lock_guard guard(mutex_, std::adopt_lock);
    if (const T* value = get()) return value;
    creator_.store(std::this_thread::get_id());
    struct ClearCreator {
      std::atomic<std::thread::id>& creator;
      ~ClearCreator() { creator.store(std::thread::id()); }  // also when `create` throws
    } clear{creator_};
    std::optional<T> created = create();
    if (!created) return nullptr;
    value_ = std::move(*created);
    ready_.store(true, std::memory_order_release);
    return &value_;
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> creator_{};
  std::atomic<bool> ready_{false};
  T value_{};
};

// ---- argument conversion -------------------------------------------------------------------

// The parameters of a function as its text signature names them: positional-or-keyword first,
// then keyword-only. Parameters at index >= `required` are optional.
struct Signature {
  const char* function;               // shown in count and keyword errors, e.g. "Demo()"
  const char* const* names;           // all parameter names in order
  int positional;                     // how many may be given by position
  int total;                          // positional plus keyword-only
  int required;                       // leading parameters that must be given
};

// Sorts fast-call arguments into `slots` (size `total`, borrowed references, null when absent).
// Raises TypeError for a wrong count, an unknown keyword, a repeat or a missing argument.
bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** slots);
// The same for the tuple-and-dict convention of type slots such as tp_new.
bool bind_arguments(const Signature& signature, PyObject* args, PyObject* kwargs,
                    PyObject** slots);

// Replaces a pending TypeError by "argument 'NAME': " and its text, and a str that cannot be
// encoded as UTF-8 (a lone surrogate) by a ValueError of that form; other errors pass unchanged.
void wrap_argument_error(const char* name);
// The same for a number argument, whose OverflowError (a value beyond the C type) names it too.
void wrap_number_argument_error(const char* name);
// The same for the arguments that take a sequence, whose OverflowError (an item out of range)
// and MemoryError (a sequence too long to hold) name the argument too.
void wrap_sequence_argument_error(const char* name);

// "'<type qualname>' object cannot be cast as '<expected>'"
void raise_cast_error(PyObject* object, const char* expected);

// A str argument as UTF-8 text (str subclasses accepted).
bool extract_str(PyObject* object, const char* name, std::string& out);
// A str, or a path-like object whose path is a str; bytes paths are refused.
bool extract_path_str(PyObject* object, const char* name, std::string& out);
// A bool argument: Python's bool, or a NumPy boolean scalar.
bool extract_bool(PyObject* object, const char* name, bool& out);
// A signed 32-bit integer: a non-integer is a TypeError naming the argument, an integer out of
// range an OverflowError naming it with the range.
bool extract_i32(PyObject* object, const char* name, int32_t& out);
// The same without the argument naming: the conversion as the one-or-list types use it.
bool convert_i32(PyObject* object, int32_t& out);

// ---- small builders ------------------------------------------------------------------------

// The text of an exception: "<type qualname>: <str(exc)>", then ", caused by " and the same for
// each exception along the chain of causes.
std::string exception_chain_text(PyObject* exception);

// A str from UTF-8 bytes, invalid sequences replaced by U+FFFD.
PyObject* str_from_utf8_lossy(std::string_view bytes);

// A str from UTF-8 text (a JSON document of gigabytes), made a stretch at a time with a look at
// Ctrl-C between: Python's own conversion would take seconds without one. Null when a signal
// handler raised; text that is not UTF-8 fails as PyUnicode_FromStringAndSize fails it.
PyObject* str_from_long_utf8(std::string_view text);

}  // namespace quarn::py
