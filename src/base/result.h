#pragma once
// Result<T, E>: the value of a computation that a user can make fail, shaped like
// std::expected (C++23). Construct the error side with `Err{e}` (or `make_error(e)`).
//
//   Result<Mesh, WeldError> r = weld(mesh, tolerance);
//   if (!r) return r.error();
//   use(*r);

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace morvex {

template <typename E>
struct Err {
  E error;
};
template <typename E>
Err(E) -> Err<E>;

template <typename E>
Err<std::decay_t<E>> make_error(E&& error) {
  return Err<std::decay_t<E>>{std::forward<E>(error)};
}

// Stand-in value type for results that carry nothing on success.
struct Ok {
  friend bool operator==(Ok, Ok) = default;
};

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& value) : storage_(std::in_place_index<0>, value) {}
  Result(T&& value) : storage_(std::in_place_index<0>, std::move(value)) {}
  template <typename G>
    requires std::is_constructible_v<E, G>
  Result(Err<G> err) : storage_(std::in_place_index<1>, std::move(err.error)) {}

  bool has_value() const { return storage_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    assert(has_value() && "value() of an error result");
    return std::get<0>(storage_);
  }
  const T& value() const& {
    assert(has_value() && "value() of an error result");
    return std::get<0>(storage_);
  }
  T&& value() && {
    assert(has_value() && "value() of an error result");
    return std::get<0>(std::move(storage_));
  }
  E& error() & {
    assert(!has_value() && "error() of a successful result");
    return std::get<1>(storage_);
  }
  const E& error() const& {
    assert(!has_value() && "error() of a successful result");
    return std::get<1>(storage_);
  }
  E&& error() && {
    assert(!has_value() && "error() of a successful result");
    return std::get<1>(std::move(storage_));
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, E> storage_;
};

}  // namespace morvex
