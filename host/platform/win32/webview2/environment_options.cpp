/*
 * Packs the host's environment settings into a COM object from which the web view runtime can read
 * them. The constructor converts each setting once, text to UTF-16 and choices to the runtime's
 * enumerations, and the getters then answer from those fields. Two macros generate nearly all the
 * property methods on top of valueOut, assign and the shared text copier. A separate function
 * reports the user's interface language as a locale name.
 */
#include "environment_options.h"

#include "../wide_text.h"
#include "com_object.h"

namespace korvinel::webview2 {

namespace {

template <typename T>
HRESULT valueOut(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// Chosen for text fields: the template below cannot deduce one type from both a wstring and a
// pointer. A null pointer clears the field, since building a wstring from null is undefined.
HRESULT assign(std::wstring& field, LPCWSTR value) {
  field = value ? value : L"";
  return S_OK;
}

template <typename T>
HRESULT assign(T& field, T value) {
  field = value;
  return S_OK;
}

// A property's getter and setter over one field: text is handed out as a copy in task memory,
// every other value as it is.
#define KV_TEXT_OPTION(Name, field)                              \
  HRESULT STDMETHODCALLTYPE get_##Name(LPWSTR* value) override { \
    return win32::copyOut(field, value);                         \
  }                                                              \
  HRESULT STDMETHODCALLTYPE put_##Name(LPCWSTR value) override { return assign(field, value); }
// Type has to be the field's exact type, because valueOut and assign deduce a single T from the
// field and the parameter.
#define KV_VALUE_OPTION(Type, Name, field)                                                      \
  HRESULT STDMETHODCALLTYPE get_##Name(Type* value) override { return valueOut(field, value); } \
  HRESULT STDMETHODCALLTYPE put_##Name(Type value) override { return assign(field, value); }

// One object answers for all eight interfaces, and QueryInterface finds only those listed here. A
// further options interface needs both its entry in this list and its property methods. The
// reference count is shared, so a pointer to any of the interfaces keeps the whole object alive.
class Options final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions2,
                       ICoreWebView2EnvironmentOptions3, ICoreWebView2EnvironmentOptions4,
                       ICoreWebView2EnvironmentOptions5, ICoreWebView2EnvironmentOptions6,
                       ICoreWebView2EnvironmentOptions7, ICoreWebView2EnvironmentOptions8> {
 public:
  // The search kind and the scroll bar style fall back to the runtime's usual choice for every
  // value but the one tested. The release channels are cast without translation, so their numbers
  // must already be the runtime's own.
  explicit Options(const EnvironmentOptions& options)
      : m_arguments(win32::widen(options.additionalBrowserArguments)),
        m_language(win32::widen(options.language)),
        m_targetVersion(win32::widen(options.targetCompatibleBrowserVersion)),
        m_singleSignOn(options.allowSingleSignOnUsingOSPrimaryAccount),
        m_exclusiveAccess(options.exclusiveUserDataFolderAccess),
        m_customCrashReporting(options.isCustomCrashReportingEnabled),
        m_trackingPrevention(options.enableTrackingPrevention),
        m_extensions(options.areBrowserExtensionsEnabled),
        m_channelSearchKind(options.channelSearchKind == runtime::SearchKind::LeastStableFirst
                                ? COREWEBVIEW2_CHANNEL_SEARCH_KIND_LEAST_STABLE
                                : COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE),
        m_releaseChannels(static_cast<COREWEBVIEW2_RELEASE_CHANNELS>(options.releaseChannels)),
        m_scrollBarStyle(options.scrollBarStyle == ScrollBarStyle::FluentOverlay
                             ? COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY
                             : COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT) {}

  // The name is pasted into the method names: Language yields get_Language and put_Language.
  // Because both are marked override, a name that does not match the interface fails to compile.
  KV_TEXT_OPTION(AdditionalBrowserArguments, m_arguments)
  KV_TEXT_OPTION(Language, m_language)
  KV_TEXT_OPTION(TargetCompatibleBrowserVersion, m_targetVersion)
  KV_VALUE_OPTION(BOOL, AllowSingleSignOnUsingOSPrimaryAccount, m_singleSignOn)
  KV_VALUE_OPTION(BOOL, ExclusiveUserDataFolderAccess, m_exclusiveAccess)
  KV_VALUE_OPTION(BOOL, IsCustomCrashReportingEnabled, m_customCrashReporting)
  // No custom schemes: the local origin uses the http form.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    // Both pointers are checked before either is written, so a failed call leaves the caller's
    // variables untouched. A successful call reports an empty list with a null array, which leaves
    // the caller nothing to free.
    if (!count || !registrations) return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }
  KV_VALUE_OPTION(BOOL, EnableTrackingPrevention, m_trackingPrevention)
  KV_VALUE_OPTION(BOOL, AreBrowserExtensionsEnabled, m_extensions)
  KV_VALUE_OPTION(COREWEBVIEW2_CHANNEL_SEARCH_KIND, ChannelSearchKind, m_channelSearchKind)
  KV_VALUE_OPTION(COREWEBVIEW2_RELEASE_CHANNELS, ReleaseChannels, m_releaseChannels)
  KV_VALUE_OPTION(COREWEBVIEW2_SCROLLBAR_STYLE, ScrollBarStyle, m_scrollBarStyle)

 private:
  std::wstring m_arguments;
  std::wstring m_language;
  std::wstring m_targetVersion;
  BOOL m_singleSignOn;
  BOOL m_exclusiveAccess;
  BOOL m_customCrashReporting;
  BOOL m_trackingPrevention;
  BOOL m_extensions;
  COREWEBVIEW2_CHANNEL_SEARCH_KIND m_channelSearchKind;
  COREWEBVIEW2_RELEASE_CHANNELS m_releaseChannels;
  COREWEBVIEW2_SCROLLBAR_STYLE m_scrollBarStyle;
};

}  // namespace

Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> makeEnvironmentOptions(
    const EnvironmentOptions& options) {
  Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> object;
  // The new object already counts one reference, which Attach takes over. Plain assignment would
  // add a second one that nobody releases, and the object would never be deleted.
  object.Attach(new Options(options));
  return object;
}

std::string userInterfaceLanguage() {
  // The runtime takes a locale name of at most 32 UTF-16 units here.
  wchar_t name[32] = {};
  // The call wants a full locale identifier, so the language is combined with the default sort
  // order. The flag lets a language without a region come back as a neutral name such as "en".
  const int length = LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, 32,
                                      LOCALE_ALLOW_NEUTRAL_NAMES);
  // The length includes the terminator: "en-US" returns 6, and 5 characters are kept. 0 means
  // failure and 1 an empty name, so both give an empty string.
  if (length <= 1) return {};
  return win32::narrow(std::wstring_view(name, static_cast<size_t>(length - 1)));
}

}  // namespace korvinel::webview2
