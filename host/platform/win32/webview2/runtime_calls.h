#pragma once
// Small pieces every caller of the runtime needs: its failures as errors, the text it hands
// out, and event registrations that remove themselves.

#include <eventtoken.h>
#include <objbase.h>
#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../../result.h"
#include "../system.h"
#include "../wide_text.h"
#include "com_object.h"

namespace korvinel::webview2 {

inline Error runtimeError(HRESULT result) {
  return Error{"WebView2 error: " + win32::runtimeErrorText(result)};
}

// Every HRESULT is checked where it occurs. KV_TRY(call) returns the runtime error from a
// function that returns a Result; KV_TRY(call, fail) returns fail(result), for a function whose
// failure is of another kind (a failed start of the runtime, which another attempt may mend).
#define KV_TRY(...) KV_TRY_PICK(__VA_ARGS__, KV_TRY_AS, KV_TRY_ERROR)(__VA_ARGS__)
#define KV_TRY_PICK(call, fail, name, ...) name
#define KV_TRY_ERROR(call) KV_TRY_AS(call, ::korvinel::webview2::runtimeError)
#define KV_TRY_AS(call, fail)                      \
  do {                                             \
    const HRESULT kv_result = (call);              \
    if (FAILED(kv_result)) return fail(kv_result); \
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
  // Nothing when there is no text or it is not well-formed (win32::narrowExact).
  std::optional<std::string> exactUtf8() const {
    return m_text ? win32::narrowExact(m_text) : std::nullopt;
  }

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

// The handler interface that an add_ method of the runtime takes.
template <typename Add>
struct HandlerOf;
template <typename Source, typename Handler>
struct HandlerOf<HRESULT (STDMETHODCALLTYPE Source::*)(Handler*, EventRegistrationToken*)> {
  using Type = Handler;
};

// Handlers registered with the runtime, each a member function of its owner; removed in the
// order they were added, on clear() or at the latest when this goes. The owners must outlive
// their registrations here.
class Subscriptions {
 public:
  Subscriptions() = default;
  ~Subscriptions() { clear(); }
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;

  // Registers owner->*fn as the handler of source's event (add, remove).
  template <typename Owner, typename Source, typename Add, typename Remove, typename Fn>
  Result<void> subscribe(Owner* owner, const Microsoft::WRL::ComPtr<Source>& source, Add add,
                         Remove remove, Fn fn) {
    using Handler = typename HandlerOf<Add>::Type;
    Microsoft::WRL::ComPtr<Handler> handler;
    handler.Attach(makeHandler<Handler>(owner, fn));
    EventRegistrationToken token{};
    KV_TRY((source.Get()->*add)(handler.Get(), &token));
    m_registrations.emplace_back([source, remove, token] { (source.Get()->*remove)(token); });
    return {};
  }

  void clear() {
    for (EventRegistration& registration : m_registrations) registration.reset();
    m_registrations.clear();
  }

 private:
  std::vector<EventRegistration> m_registrations;
};

}  // namespace korvinel::webview2
