#pragma once
// A small base for the COM objects the host hands to the runtime: an atomic reference count
// and QueryInterface by identifier for the listed interfaces. Objects live on the heap and
// delete themselves when the last reference goes.
//
// makeHandler wraps a member function of the host as a completion or event handler, so that
// each completion is a named function rather than a nested lambda.

#include <objidl.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <utility>

namespace korvinel::webview2 {

template <typename... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == __uuidof(IUnknown)) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      (void)(... || tryInterface<Interfaces>(iid, out));
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  template <typename... Rest>
  struct FirstOf;
  template <typename F, typename... Rest>
  struct FirstOf<F, Rest...> {
    using type = F;
  };
  using First = typename FirstOf<Interfaces...>::type;

  template <typename I>
  bool tryInterface(REFIID iid, void** out) {
    if (iid != __uuidof(I)) return false;
    *out = static_cast<I*>(this);
    return true;
  }

  std::atomic<ULONG> m_references{1};
};

// Deduces the parameters of Interface::Invoke.
template <typename Method>
struct InvokeTraits;
template <typename Interface, typename... Args>
struct InvokeTraits<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  template <typename Owner>
  using MemberFn = HRESULT (Owner::*)(Args...);

  // `Pointer` reaches the owner: a plain pointer, or a shared one that the handler keeps.
  template <typename Owner, typename Pointer = Owner*>
  class Handler final : public ComObject<Interface> {
   public:
    Handler(Pointer owner, MemberFn<Owner> fn) : m_owner(std::move(owner)), m_fn(fn) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
      return ((*m_owner).*m_fn)(std::forward<Args>(args)...);
    }

   private:
    Pointer m_owner;
    MemberFn<Owner> m_fn;
  };
};

// Returns a new handler with one reference, which the caller adopts (ComPtr::Attach). The owner
// must outlive every call of the handler: the host removes its event tokens before it goes.
template <typename Interface, typename Owner>
Interface* makeHandler(
    Owner* owner,
    typename InvokeTraits<decltype(&Interface::Invoke)>::template MemberFn<Owner> fn) {
  using Handler = typename InvokeTraits<decltype(&Interface::Invoke)>::template Handler<Owner>;
  return new Handler(owner, fn);
}

// The same for an owner that the handler shares: it stays alive for a completion that comes
// after the caller stopped waiting for it.
template <typename Interface, typename Owner>
Interface* makeHandler(
    std::shared_ptr<Owner> owner,
    typename InvokeTraits<decltype(&Interface::Invoke)>::template MemberFn<Owner> fn) {
  using Handler =
      typename InvokeTraits<decltype(&Interface::Invoke)>::template Handler<Owner,
                                                                            std::shared_ptr<Owner>>;
  return new Handler(std::move(owner), fn);
}

}  // namespace korvinel::webview2
