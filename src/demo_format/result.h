// Error values for the whole library: a result holds either a value or an error, never both.
// QUARN_TRY unwraps a result or returns its error (converted to the caller's error type).
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quarn {

// Marks a value as an error, so that Result's error constructor picks it instead of the value
// ones. QUARN_TRY returns the Err from take_err(), and it then converts into the caller's own
// Result type.
template <class E>
struct Err {
  E error;
};

// The decay means a const lvalue or a reference argument still yields Err of the plain type, so
// one Err type fits every Result whose error is constructible from it.
template <class E>
Err<std::decay_t<E>> make_err(E&& error) {
  return Err<std::decay_t<E>>{std::forward<E>(error)};
}

// Alternative 0 of the variant is the value and alternative 1 the error, and ok() tests only that
// index.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& value) : storage_(std::in_place_index<0>, value) {}
  Result(T&& value) : storage_(std::in_place_index<0>, std::move(value)) {}
  // Excluding Result and T keeps this template out of the way of copy, move and the two T
  // constructors. It still lets anything T can be built from, such as a literal for a string T,
  // stand as a success.
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& value) : storage_(std::in_place_index<0>, std::forward<U>(value)) {}
  // The error is rebuilt as E from another error type F; this conversion is what carries an error
  // from an inner call's Result outwards.
  template <class F>
  Result(Err<F>&& err) : storage_(std::in_place_index<1>, E(std::move(err.error))) {}

  bool ok() const { return storage_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The assert only fires in debug builds; in a release build, std::get on the wrong alternative
  // throws std::bad_variant_access instead.
  T& value() & { assert(ok()); return std::get<0>(storage_); }
  const T& value() const& { assert(ok()); return std::get<0>(storage_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(storage_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { assert(!ok()); return std::get<1>(storage_); }
  const E& error() const& { assert(!ok()); return std::get<1>(storage_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(storage_)); }

  // Moves the error out and leaves this Result holding a moved-from error, so it is only called on
  // an rvalue about to be discarded, as QUARN_TRY does.
  Err<E> take_err() && { return Err<E>{std::get<1>(std::move(storage_))}; }

 private:
  std::variant<T, E> storage_;
};

// Success is simply the absence of an error, so a default-constructed Status is ok.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class F>
  Result(Err<F>&& err) : error_(std::in_place, E(std::move(err.error))) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok()); }

  E& error() & { assert(!ok()); return *error_; }
  const E& error() const& { assert(!ok()); return *error_; }
  E&& error() && { assert(!ok()); return std::move(*error_); }

  Err<E> take_err() && { return Err<E>{std::move(*error_)}; }

 private:
  std::optional<E> error_;
};

template <class E>
using Status = Result<void, E>;

// One lambda per alternative, for std::visit over error details.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide so that Overloaded{lambda, lambda} deduces its bases without spelling out the
// lambda types.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace quarn

// Evaluates a Result; on error returns it from the enclosing function, else yields the value.
#define QUARN_TRY(expr)                                  \
  ({                                                     \
    auto quarn_try_result_ = (expr);                     \
    if (!quarn_try_result_.ok()) [[unlikely]]            \
      return std::move(quarn_try_result_).take_err();    \
    std::move(quarn_try_result_).value();                \
  })
