#pragma once
// Errors are values: a result carries either a value or a message that says what failed.
// C++20 has no std::expected, so this is the small stand-in the whole host uses.

#include <string>
#include <utility>
#include <variant>

namespace korvinel {

struct Error {
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  const std::string& error() const { return std::get<1>(m_state).message; }
  // The failure itself, to hand on unchanged: `if (!x) return x.failure();`.
  const Error& failure() const { return std::get<1>(m_state); }

 private:
  std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)), m_failed(true) {}

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return m_error.message; }
  const Error& failure() const { return m_error; }

 private:
  Error m_error;
  bool m_failed = false;
};

}  // namespace korvinel
