// Pins the table slot of every WebView2 method the host calls or implements. Each row calls the
// method through a fake object whose table entries only record their own index, so the check
// sees exactly the slot that a real runtime's table would be entered at.
//
// Built for Windows and run under Wine; exit status 0 when every row lands where it should.

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "webview2/webview2_api.h"

namespace {

constexpr std::size_t kSlots = 160;
std::size_t g_reached = kSlots;

// Arguments are ignored: with the Windows x64 convention the caller owns the argument space,
// so a callee that reads none of it is safe for any signature.
template <std::size_t Index>
HRESULT STDMETHODCALLTYPE recordSlot(void*) {
  g_reached = Index;
  return S_OK;
}

template <std::size_t... Index>
constexpr std::array<void*, kSlots> slotTable(std::index_sequence<Index...>) {
  return {reinterpret_cast<void*>(&recordSlot<Index>)...};
}

const std::array<void*, kSlots> kTable = slotTable(std::make_index_sequence<kSlots>());

struct FakeObject {
  void* const* table = kTable.data();
};

struct Row {
  const char* method;
  std::size_t expected;
  void (*call)(void* object);
};

#define SLOT(Interface, call, index)                                                           \
  Row {                                                                                        \
#Interface "::" #call, index, [](void* o) { (void)reinterpret_cast<Interface*>(o)->call; } \
  }

const EventRegistrationToken kToken{};

const Row kRows[] = {
    SLOT(IUnknown, AddRef(), 1),
    SLOT(IUnknown, Release(), 2),

    SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke(S_OK, nullptr), 3),
    SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke(S_OK, nullptr), 3),
    SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke(S_OK, nullptr),
         3),
    SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke(nullptr, nullptr), 3),
    SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke(nullptr, nullptr), 3),
    SLOT(ICoreWebView2DownloadStartingEventHandler, Invoke(nullptr, nullptr), 3),
    SLOT(ICoreWebView2WindowCloseRequestedEventHandler, Invoke(nullptr, nullptr), 3),
    SLOT(ICoreWebView2ContainsFullScreenElementChangedEventHandler, Invoke(nullptr, nullptr), 3),
    SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke(nullptr, nullptr), 3),
    SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke(nullptr, nullptr), 3),
    SLOT(ICoreWebView2FocusChangedEventHandler, Invoke(nullptr, nullptr), 3),

    SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments(nullptr), 3),
    SLOT(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments(nullptr), 4),
    SLOT(ICoreWebView2EnvironmentOptions, get_Language(nullptr), 5),
    SLOT(ICoreWebView2EnvironmentOptions, put_Language(nullptr), 6),
    SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion(nullptr), 7),
    SLOT(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion(nullptr), 8),
    SLOT(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount(nullptr), 9),
    SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount(FALSE), 10),
    SLOT(ICoreWebView2EnvironmentOptions2, get_ExclusiveUserDataFolderAccess(nullptr), 3),
    SLOT(ICoreWebView2EnvironmentOptions2, put_ExclusiveUserDataFolderAccess(FALSE), 4),
    SLOT(ICoreWebView2EnvironmentOptions3, get_IsCustomCrashReportingEnabled(nullptr), 3),
    SLOT(ICoreWebView2EnvironmentOptions3, put_IsCustomCrashReportingEnabled(FALSE), 4),
    SLOT(ICoreWebView2EnvironmentOptions4, GetCustomSchemeRegistrations(nullptr, nullptr), 3),
    SLOT(ICoreWebView2EnvironmentOptions4, SetCustomSchemeRegistrations(0, nullptr), 4),
    SLOT(ICoreWebView2EnvironmentOptions5, get_EnableTrackingPrevention(nullptr), 3),
    SLOT(ICoreWebView2EnvironmentOptions5, put_EnableTrackingPrevention(FALSE), 4),
    SLOT(ICoreWebView2EnvironmentOptions6, get_AreBrowserExtensionsEnabled(nullptr), 3),
    SLOT(ICoreWebView2EnvironmentOptions6, put_AreBrowserExtensionsEnabled(FALSE), 4),
    SLOT(ICoreWebView2EnvironmentOptions7, get_ChannelSearchKind(nullptr), 3),
    SLOT(ICoreWebView2EnvironmentOptions7,
         put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE), 4),
    SLOT(ICoreWebView2EnvironmentOptions7, get_ReleaseChannels(nullptr), 5),
    SLOT(ICoreWebView2EnvironmentOptions7, put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS_NONE),
         6),
    SLOT(ICoreWebView2EnvironmentOptions8, get_ScrollBarStyle(nullptr), 3),
    SLOT(ICoreWebView2EnvironmentOptions8, put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT),
         4),

    SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller(nullptr, nullptr), 3),
    SLOT(ICoreWebView2Environment,
         CreateWebResourceResponse(nullptr, 200, nullptr, nullptr, nullptr), 4),
    SLOT(ICoreWebView2Environment, get_BrowserVersionString(nullptr), 5),
    SLOT(ICoreWebView2Environment10, CreateCoreWebView2ControllerOptions(nullptr), 20),
    SLOT(ICoreWebView2Environment10,
         CreateCoreWebView2ControllerWithOptions(nullptr, nullptr, nullptr), 21),
    SLOT(ICoreWebView2ControllerOptions, get_ProfileName(nullptr), 3),
    SLOT(ICoreWebView2ControllerOptions, put_ProfileName(nullptr), 4),
    SLOT(ICoreWebView2ControllerOptions, get_IsInPrivateModeEnabled(nullptr), 5),
    SLOT(ICoreWebView2ControllerOptions, put_IsInPrivateModeEnabled(FALSE), 6),

    SLOT(ICoreWebView2Controller, get_IsVisible(nullptr), 3),
    SLOT(ICoreWebView2Controller, put_IsVisible(TRUE), 4),
    SLOT(ICoreWebView2Controller, get_Bounds(nullptr), 5),
    SLOT(ICoreWebView2Controller, put_Bounds(RECT{}), 6),
    SLOT(ICoreWebView2Controller, MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC), 12),
    SLOT(ICoreWebView2Controller, add_GotFocus(nullptr, nullptr), 15),
    SLOT(ICoreWebView2Controller, remove_GotFocus(kToken), 16),
    SLOT(ICoreWebView2Controller, add_LostFocus(nullptr, nullptr), 17),
    SLOT(ICoreWebView2Controller, remove_LostFocus(kToken), 18),
    SLOT(ICoreWebView2Controller, get_ParentWindow(nullptr), 21),
    SLOT(ICoreWebView2Controller, put_ParentWindow(nullptr), 22),
    SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged(), 23),
    SLOT(ICoreWebView2Controller, Close(), 24),
    SLOT(ICoreWebView2Controller, get_CoreWebView2(nullptr), 25),
    SLOT(ICoreWebView2Controller4, get_AllowExternalDrop(nullptr), 36),
    SLOT(ICoreWebView2Controller4, put_AllowExternalDrop(FALSE), 37),

    SLOT(ICoreWebView2Settings, get_IsScriptEnabled(nullptr), 3),
    SLOT(ICoreWebView2Settings, put_IsScriptEnabled(TRUE), 4),
    SLOT(ICoreWebView2Settings, get_IsWebMessageEnabled(nullptr), 5),
    SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled(TRUE), 6),
    SLOT(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled(nullptr), 7),
    SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled(TRUE), 8),
    SLOT(ICoreWebView2Settings, get_IsStatusBarEnabled(nullptr), 9),
    SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled(FALSE), 10),
    SLOT(ICoreWebView2Settings, get_AreDevToolsEnabled(nullptr), 11),
    SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled(FALSE), 12),
    SLOT(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled(nullptr), 13),
    SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled(TRUE), 14),
    SLOT(ICoreWebView2Settings, get_AreHostObjectsAllowed(nullptr), 15),
    SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed(TRUE), 16),
    SLOT(ICoreWebView2Settings, get_IsZoomControlEnabled(nullptr), 17),
    SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled(FALSE), 18),
    SLOT(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled(nullptr), 19),
    SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled(TRUE), 20),
    SLOT(ICoreWebView2Settings2, get_UserAgent(nullptr), 21),
    SLOT(ICoreWebView2Settings2, put_UserAgent(nullptr), 22),
    SLOT(ICoreWebView2Settings3, get_AreBrowserAcceleratorKeysEnabled(nullptr), 23),
    SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled(FALSE), 24),
    SLOT(ICoreWebView2Settings4, get_IsPasswordAutosaveEnabled(nullptr), 25),
    SLOT(ICoreWebView2Settings4, put_IsPasswordAutosaveEnabled(FALSE), 26),
    SLOT(ICoreWebView2Settings4, get_IsGeneralAutofillEnabled(nullptr), 27),
    SLOT(ICoreWebView2Settings4, put_IsGeneralAutofillEnabled(TRUE), 28),
    SLOT(ICoreWebView2Settings5, get_IsPinchZoomEnabled(nullptr), 29),
    SLOT(ICoreWebView2Settings5, put_IsPinchZoomEnabled(FALSE), 30),
    SLOT(ICoreWebView2Settings6, get_IsSwipeNavigationEnabled(nullptr), 31),
    SLOT(ICoreWebView2Settings6, put_IsSwipeNavigationEnabled(FALSE), 32),
    SLOT(ICoreWebView2Settings9, get_IsNonClientRegionSupportEnabled(nullptr), 37),
    SLOT(ICoreWebView2Settings9, put_IsNonClientRegionSupportEnabled(TRUE), 38),

    SLOT(ICoreWebView2Profile, get_ProfileName(nullptr), 3),
    SLOT(ICoreWebView2Profile, get_IsInPrivateModeEnabled(nullptr), 4),
    SLOT(ICoreWebView2Profile, get_ProfilePath(nullptr), 5),
    SLOT(ICoreWebView2Profile, get_DefaultDownloadFolderPath(nullptr), 6),
    SLOT(ICoreWebView2Profile, put_DefaultDownloadFolderPath(nullptr), 7),
    SLOT(ICoreWebView2Profile, get_PreferredColorScheme(nullptr), 8),
    SLOT(ICoreWebView2Profile, put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK),
         9),

    SLOT(ICoreWebView2, get_Settings(nullptr), 3),
    SLOT(ICoreWebView2, get_Source(nullptr), 4),
    SLOT(ICoreWebView2, Navigate(nullptr), 5),
    SLOT(ICoreWebView2, add_NavigationStarting(nullptr, nullptr), 7),
    SLOT(ICoreWebView2, remove_NavigationStarting(kToken), 8),
    SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated(nullptr, nullptr), 27),
    SLOT(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated(nullptr), 28),
    SLOT(ICoreWebView2, PostWebMessageAsJson(nullptr), 32),
    SLOT(ICoreWebView2, PostWebMessageAsString(nullptr), 33),
    SLOT(ICoreWebView2, add_WebMessageReceived(nullptr, nullptr), 34),
    SLOT(ICoreWebView2, remove_WebMessageReceived(kToken), 35),
    SLOT(ICoreWebView2, add_NewWindowRequested(nullptr, nullptr), 44),
    SLOT(ICoreWebView2, remove_NewWindowRequested(kToken), 45),
    SLOT(ICoreWebView2, add_ContainsFullScreenElementChanged(nullptr, nullptr), 52),
    SLOT(ICoreWebView2, remove_ContainsFullScreenElementChanged(kToken), 53),
    SLOT(ICoreWebView2, get_ContainsFullScreenElement(nullptr), 54),
    SLOT(ICoreWebView2, add_WebResourceRequested(nullptr, nullptr), 55),
    SLOT(ICoreWebView2, remove_WebResourceRequested(kToken), 56),
    SLOT(ICoreWebView2,
         AddWebResourceRequestedFilter(nullptr, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL), 57),
    SLOT(ICoreWebView2,
         RemoveWebResourceRequestedFilter(nullptr, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL), 58),
    SLOT(ICoreWebView2, add_WindowCloseRequested(nullptr, nullptr), 59),
    SLOT(ICoreWebView2, remove_WindowCloseRequested(kToken), 60),
    SLOT(ICoreWebView2_4, add_DownloadStarting(nullptr, nullptr), 75),
    SLOT(ICoreWebView2_4, remove_DownloadStarting(kToken), 76),
    SLOT(ICoreWebView2_13, get_Profile(nullptr), 105),
    SLOT(ICoreWebView2_22,
         AddWebResourceRequestedFilterWithRequestSourceKinds(
             nullptr, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
             COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL),
         123),
    SLOT(ICoreWebView2_22,
         RemoveWebResourceRequestedFilterWithRequestSourceKinds(
             nullptr, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
             COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL),
         124),

    SLOT(ICoreWebView2Deferral, Complete(), 3),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri(nullptr), 3),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated(nullptr), 4),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected(nullptr), 5),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders(nullptr), 6),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_Cancel(nullptr), 7),
    SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel(FALSE), 8),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId(nullptr), 9),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri(nullptr), 3),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow(nullptr), 4),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow(nullptr), 5),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled(TRUE), 6),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Handled(nullptr), 7),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated(nullptr), 8),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral(nullptr), 9),
    SLOT(ICoreWebView2DownloadStartingEventArgs, get_Cancel(nullptr), 4),
    SLOT(ICoreWebView2DownloadStartingEventArgs, put_Cancel(FALSE), 5),
    SLOT(ICoreWebView2DownloadStartingEventArgs, get_ResultFilePath(nullptr), 6),
    SLOT(ICoreWebView2DownloadStartingEventArgs, put_ResultFilePath(nullptr), 7),
    SLOT(ICoreWebView2DownloadStartingEventArgs, get_Handled(nullptr), 8),
    SLOT(ICoreWebView2DownloadStartingEventArgs, put_Handled(TRUE), 9),
    SLOT(ICoreWebView2DownloadStartingEventArgs, GetDeferral(nullptr), 10),
    SLOT(ICoreWebView2HttpRequestHeaders, GetHeader(nullptr, nullptr), 3),
    SLOT(ICoreWebView2HttpRequestHeaders, Contains(nullptr, nullptr), 5),
    SLOT(ICoreWebView2HttpRequestHeaders, SetHeader(nullptr, nullptr), 6),
    SLOT(ICoreWebView2HttpRequestHeaders, RemoveHeader(nullptr), 7),
    SLOT(ICoreWebView2HttpResponseHeaders, AppendHeader(nullptr, nullptr), 3),
    SLOT(ICoreWebView2HttpResponseHeaders, Contains(nullptr, nullptr), 4),
    SLOT(ICoreWebView2HttpResponseHeaders, GetHeader(nullptr, nullptr), 5),
    SLOT(ICoreWebView2WebResourceRequest, get_Uri(nullptr), 3),
    SLOT(ICoreWebView2WebResourceRequest, put_Uri(nullptr), 4),
    SLOT(ICoreWebView2WebResourceRequest, get_Method(nullptr), 5),
    SLOT(ICoreWebView2WebResourceRequest, put_Method(nullptr), 6),
    SLOT(ICoreWebView2WebResourceRequest, get_Content(nullptr), 7),
    SLOT(ICoreWebView2WebResourceRequest, put_Content(nullptr), 8),
    SLOT(ICoreWebView2WebResourceRequest, get_Headers(nullptr), 9),
    SLOT(ICoreWebView2WebResourceResponse, get_Content(nullptr), 3),
    SLOT(ICoreWebView2WebResourceResponse, put_Content(nullptr), 4),
    SLOT(ICoreWebView2WebResourceResponse, get_Headers(nullptr), 5),
    SLOT(ICoreWebView2WebResourceResponse, get_StatusCode(nullptr), 6),
    SLOT(ICoreWebView2WebResourceResponse, put_StatusCode(200), 7),
    SLOT(ICoreWebView2WebResourceResponse, get_ReasonPhrase(nullptr), 8),
    SLOT(ICoreWebView2WebResourceResponse, put_ReasonPhrase(nullptr), 9),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request(nullptr), 3),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Response(nullptr), 4),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response(nullptr), 5),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral(nullptr), 6),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext(nullptr), 7),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source(nullptr), 3),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson(nullptr), 4),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString(nullptr), 5),
};

#undef SLOT

}  // namespace

int main() {
  FakeObject object;
  int failures = 0;
  for (const Row& row : kRows) {
    g_reached = kSlots;
    row.call(&object);
    if (g_reached != row.expected) {
      std::printf("FAIL %s: slot %zu, expected %zu\n", row.method, g_reached, row.expected);
      ++failures;
    }
  }
  std::printf("%zu methods checked, %d in the wrong slot\n", std::size(kRows), failures);
  return failures == 0 ? 0 : 1;
}
