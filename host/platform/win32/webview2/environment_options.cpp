#include "environment_options.h"

#include <cstring>

#include "com_object.h"

namespace korvinel::webview2 {

namespace {

// The runtime frees what a getter returns with CoTaskMemFree.
HRESULT copyOut(const std::wstring& value, LPWSTR* out) {
  if (!out) return E_POINTER;
  const size_t bytes = (value.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, value.c_str(), bytes);
  return S_OK;
}

template <typename T>
HRESULT valueOut(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

class Options final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions2,
                       ICoreWebView2EnvironmentOptions3, ICoreWebView2EnvironmentOptions4,
                       ICoreWebView2EnvironmentOptions5, ICoreWebView2EnvironmentOptions6,
                       ICoreWebView2EnvironmentOptions7, ICoreWebView2EnvironmentOptions8> {
 public:
  explicit Options(const EnvironmentOptions& options)
      : m_arguments(toWide(options.additionalBrowserArguments)),
        m_language(toWide(options.language)),
        m_targetVersion(toWide(options.targetCompatibleBrowserVersion)),
        m_singleSignOn(options.allowSingleSignOnUsingOSPrimaryAccount),
        m_exclusiveAccess(options.exclusiveUserDataFolderAccess),
        m_customCrashReporting(options.isCustomCrashReportingEnabled),
        m_trackingPrevention(options.enableTrackingPrevention),
        m_extensions(options.areBrowserExtensionsEnabled),
        m_channelSearchKind(
            static_cast<COREWEBVIEW2_CHANNEL_SEARCH_KIND>(options.channelSearchKind)),
        m_releaseChannels(static_cast<COREWEBVIEW2_RELEASE_CHANNELS>(options.releaseChannels)),
        m_scrollBarStyle(options.scrollBarStyle == ScrollBarStyle::FluentOverlay
                             ? COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY
                             : COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copyOut(m_arguments, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return assign(m_arguments, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copyOut(m_language, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    return assign(m_language, value);
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copyOut(m_targetVersion, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return assign(m_targetVersion, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    return valueOut<BOOL>(m_singleSignOn, value);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    m_singleSignOn = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override {
    return valueOut<BOOL>(m_exclusiveAccess, value);
  }
  HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) override {
    m_exclusiveAccess = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) override {
    return valueOut<BOOL>(m_customCrashReporting, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL value) override {
    m_customCrashReporting = value;
    return S_OK;
  }
  // No custom schemes: the local origin uses the http form.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (!count || !registrations) return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* value) override {
    return valueOut<BOOL>(m_trackingPrevention, value);
  }
  HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL value) override {
    m_trackingPrevention = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
    return valueOut<BOOL>(m_extensions, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override {
    m_extensions = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) override {
    return valueOut(m_channelSearchKind, value);
  }
  HRESULT STDMETHODCALLTYPE put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) override {
    m_channelSearchKind = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) override {
    return valueOut(m_releaseChannels, value);
  }
  HRESULT STDMETHODCALLTYPE put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) override {
    m_releaseChannels = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) override {
    return valueOut(m_scrollBarStyle, value);
  }
  HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) override {
    m_scrollBarStyle = value;
    return S_OK;
  }

 private:
  static HRESULT assign(std::wstring& field, LPCWSTR value) {
    field = value ? value : L"";
    return S_OK;
  }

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
  object.Attach(new Options(options));
  return object;
}

std::string userInterfaceLanguage() {
  // The runtime takes a locale name of at most 32 UTF-16 units here.
  wchar_t name[32] = {};
  const int length = LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, 32,
                                      LOCALE_ALLOW_NEUTRAL_NAMES);
  if (length <= 1) return {};
  return toUtf8(std::wstring_view(name, static_cast<size_t>(length - 1)));
}

std::wstring toWide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string toUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace korvinel::webview2
