#pragma once
// Errors are values: a result carries either a value or what failed. C++20 has no
// std::expected, so this is the small stand-in the whole host uses.
//
// The failure is an Error, a message that says what failed, unless a caller must tell kinds
// of failure apart: then the second parameter names its type (an enum, or a system's status
// code at the edge where it is handed back to the system), as in Result<Folder, SearchFailure>.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvinel {

struct Error {
  std::string message;
};

template <typename T, typename E = Error>
class [[nodiscard]] Result {
  // Each constructor must say which of the two it holds.
  static_assert(!std::is_same_v<T, E>, "a value and a failure of the same type are ambiguous");

 public:
  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : m_state(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  // The message of an Error.
  const std::string& error() const requires std::is_same_v<E, Error> {
    return std::get<1>(m_state).message;
  }
  // The failure itself, to hand on unchanged: `if (!x) return x.failure();`.
  const E& failure() const { return std::get<1>(m_state); }

 private:
  std::variant<T, E> m_state;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : m_error(std::move(error)), m_failed(true) {}

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const requires std::is_same_v<E, Error> { return m_error.message; }
  const E& failure() const { return m_error; }

 private:
  E m_error{};
  bool m_failed = false;
};

}  // namespace korvinel
