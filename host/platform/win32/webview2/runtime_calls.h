#pragma once
// Small pieces every caller of the runtime needs: its failures as errors, the text it hands
// out, and event registrations that remove themselves.

#include <objbase.h>
#include <windows.h>

#include <functional>
#include <string>
#include <utility>

#include "../../../result.h"
#include "../system.h"
#include "../text.h"

namespace korvinel::webview2 {

inline Error runtimeError(HRESULT result) {
  return Error{"WebView2 error: " + win32::runtimeErrorText(result)};
}

// Every HRESULT is checked where it occurs; a failure becomes the runtime error.
#define KV_TRY(call)                                                 \
  do {                                                               \
    const HRESULT kv_result = (call);                                \
    if (FAILED(kv_result)) return webview2::runtimeError(kv_result); \
  } while (0)

// Text the runtime hands out, which the receiver frees with CoTaskMemFree.
class CoTaskText {
 public:
  CoTaskText() = default;
  ~CoTaskText() { CoTaskMemFree(m_text); }
  CoTaskText(const CoTaskText&) = delete;
  CoTaskText& operator=(const CoTaskText&) = delete;

  // For the runtime to fill; whatever was held before is freed.
  LPWSTR* put() {
    CoTaskMemFree(std::exchange(m_text, nullptr));
    return &m_text;
  }
  LPCWSTR get() const { return m_text; }
  explicit operator bool() const { return m_text != nullptr; }
  std::string utf8() const { return m_text ? win32::narrow(m_text) : std::string(); }

 private:
  LPWSTR m_text = nullptr;
};

// One handler registered with the runtime: its token and the call that removes it, made once,
// when the registration is reset or goes away.
class EventRegistration {
 public:
  explicit EventRegistration(std::function<void()> remove) : m_remove(std::move(remove)) {}
  ~EventRegistration() { reset(); }
  EventRegistration(EventRegistration&& other) noexcept
      : m_remove(std::exchange(other.m_remove, nullptr)) {}
  EventRegistration& operator=(EventRegistration&& other) noexcept {
    if (this != &other) {
      reset();
      m_remove = std::exchange(other.m_remove, nullptr);
    }
    return *this;
  }

  void reset() {
    if (m_remove) std::exchange(m_remove, nullptr)();
  }

 private:
  std::function<void()> m_remove;
};

}  // namespace korvinel::webview2
