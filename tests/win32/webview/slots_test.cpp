// Pins the table slot of every WebView2 method the host calls or implements, and the interface
// identifier of every interface it declares. Each slot row calls the method through a fake
// object whose table entries only record their own index, so the check sees exactly the slot
// that a real runtime's table would be entered at. The identifiers are compared with a table
// transcribed from the runtime's published reference, not from our header, so that a typo
// there cannot pass because the stand-in runtime compiles the same header.
//
// Built for Windows and run under Wine; exit status 0 when every row lands where it should.

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "webview2/webview2_api.h"

namespace {

// Checks a COM header in two independent passes, one over kRows for table positions and one over
// kIdentifiers for interface identifiers. In the first, main calls each row's function on a
// FakeObject; the compiler turns the method call into a jump through the table, the recordSlot
// instance found there stores its own index in g_reached, and main compares that with the expected
// slot. In the second, printed turns each declared GUID into text that is compared with the
// published string. Mismatches are printed and counted without stopping, and both counts decide
// the exit status.
constexpr std::size_t kSlots = 160;
// Carries the result from recordSlot back to main, because the called entry has no other way to
// report which one it was. Valid indexes run from 0 to 159, so the value 160 means that no entry
// has been reached since the last reset.
std::size_t g_reached = kSlots;

// Arguments are ignored: with the Windows x64 convention the caller owns the argument space,
// so a callee that reads none of it is safe for any signature.
template <std::size_t Index>
HRESULT STDMETHODCALLTYPE recordSlot(void*) {
  // Index is a template argument, so each instance is a separate function with its number built
  // in. The entry therefore knows its position without looking at the object or at the arguments
  // it was called with.
  g_reached = Index;
  return S_OK;
}

template <std::size_t... Index>
constexpr std::array<void*, kSlots> slotTable(std::index_sequence<Index...>) {
  // Expands to one function address per index, in order, so that entry n holds recordSlot<n>. With
  // indexes 0 to 159 the list fills the array exactly; a shorter sequence would leave null entries
  // at the end, and a call through one of those would crash instead of recording a slot.
  return {reinterpret_cast<void*>(&recordSlot<Index>)...};
}

// Const and not constexpr, because a reinterpret_cast is not allowed in a constant expression. The
// table has to be larger than the highest slot in kRows, which is 124, with room for a method that
// lands too far along: a call beyond entry 159 would read past the array and not be reported as a
// wrong slot.
const std::array<void*, kSlots> kTable = slotTable(std::make_index_sequence<kSlots>());

// Has the memory layout of a COM object as its caller sees it: an interface pointer leads to an
// object whose first word points to the method table. The struct must have no virtual functions of
// its own and keep the table pointer as its first member, or the calls would read something else
// as the table.
struct FakeObject {
  // Points at the shared table and owns nothing, so one object can stand for all the interfaces in
  // turn. The interface type in each row's cast alone decides which entry is used.
  void* const* table = kTable.data();
};

// One method to check. Rows don't depend on each other, so they can be added or moved freely;
// their grouping by interface only helps the reader.
struct Row {
  const char* method;
  // Counted from zero and including inherited methods. IUnknown fills slots 0 to 2, so the first
  // method of an interface derived directly from it is at 3.
  std::size_t expected;
  // A plain function pointer, which is enough because the lambdas made by SLOT capture nothing.
  // Taking void* gives rows for unrelated interfaces the same type, so they fit in one array.
  void (*call)(void* object);
};

// Builds the printed name and the call from the same tokens, so the name in a failure line can't
// differ from the method called. The # operator doesn't expand its operand, so S_OK stays S_OK in
// that name. Commas inside the call's own parentheses don't split the macro argument: Invoke(S_OK,
// nullptr) arrives whole. The result is cast to void because return types differ, such as the
// count from AddRef, and only the slot matters.
#define SLOT(Interface, call, index)                                                           \
  Row {                                                                                        \
#Interface "::" #call, index, [](void* o) { (void)reinterpret_cast<Interface*>(o)->call; } \
  }

// Passed by value to the remove methods. Its content is never read, since recordSlot looks at no
// argument; it is there so that those calls compile with the declared signature.
const EventRegistrationToken kToken{};

// The numbers show how the interfaces inherit. The settings interfaces form a chain, so
// ICoreWebView2Settings ends at 20 and ICoreWebView2Settings2 goes on at 21, while each numbered
// EnvironmentOptions interface starts again at 3 because it derives from IUnknown itself. Gaps
// stand for methods without a row that must still take up space in the header: between
// ICoreWebView2Settings6 at 32 and ICoreWebView2Settings9 at 37 lie slots 33 to 36. Leaving one of
// those out would move both ICoreWebView2Settings9 rows down by one, and they would fail with 36
// and 37.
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
    // Not called, but in the published order, so every later version keeps its slots.
    SLOT(ICoreWebView2_8, add_IsMutedChanged(), 81),
    SLOT(ICoreWebView2_8, remove_IsMutedChanged(), 82),
    SLOT(ICoreWebView2_8, get_IsMuted(), 83),
    SLOT(ICoreWebView2_8, put_IsMuted(), 84),
    SLOT(ICoreWebView2_8, add_IsDocumentPlayingAudioChanged(), 85),
    SLOT(ICoreWebView2_8, remove_IsDocumentPlayingAudioChanged(), 86),
    SLOT(ICoreWebView2_8, get_IsDocumentPlayingAudio(), 87),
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

// Published identifiers. From the loader facts we keep (webview2-runtime-facts, section 8):
// the full-screen and download handlers, environment options 7 and 8, controller 4,
// settings 9, ICoreWebView2_22 and the environment. The rest from the runtime's interface
// reference pages (each page's "IID" line).
struct Published {
  // Used only in the failure line; the comparison doesn't depend on it.
  const char* name;
  // Bound to the GUID object that __uuidof yields, which lives as long as the program, so the row
  // needs no copy of its own.
  const GUID& declared;
  // Must be written in lower case, with hyphens and without braces, because it is compared
  // character by character with the output of printed.
  const char* iid;
};

// The interface name supplies both the label and the __uuidof operand, so a row can't be labelled
// with one interface and check another. The text stays a separate argument: taking it from the
// header as well would compare the header with itself.
#define IID_ROW(Interface, text) \
  Published { #Interface, __uuidof(Interface), text }

// A wrong identifier and a wrong slot are different faults, which is why this list is separate
// from kRows. The identifier decides whether QueryInterface finds the interface at all, the slot
// which method then runs. A newly declared interface needs a row here as well as its method rows
// above, since neither list is derived from the other.
const Published kIdentifiers[] = {
    IID_ROW(ICoreWebView2ContainsFullScreenElementChangedEventHandler,
            "e45d98b1-afef-45be-8baf-6c7728867f73"),
    IID_ROW(ICoreWebView2DownloadStartingEventHandler, "efedc989-c396-41ca-83f7-07f845a55724"),
    IID_ROW(ICoreWebView2EnvironmentOptions7, "c48d539f-e39f-441c-ae68-1f66e570bdc5"),
    IID_ROW(ICoreWebView2EnvironmentOptions8, "7c7ecf51-e918-5caf-853c-e9a2bcc27775"),
    IID_ROW(ICoreWebView2Controller4, "97d418d5-a426-4e49-a151-e1a10f327d9e"),
    IID_ROW(ICoreWebView2Settings9, "0528a73b-e92d-49f4-927a-e547dddaa37d"),
    IID_ROW(ICoreWebView2_22, "db75dfc7-a857-4632-a398-6969dde26c0a"),
    IID_ROW(ICoreWebView2Environment, "b96d755e-0319-4e92-a296-23436f46a1fc"),

    IID_ROW(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d"),
    IID_ROW(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            "6c4819f3-c9b7-4260-8127-c9f5bde7f68c"),
    IID_ROW(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            "b99369f3-9b11-47b5-bc6f-8e7895fcea17"),
    IID_ROW(ICoreWebView2NavigationStartingEventHandler, "9adbe429-f36d-432b-9ddc-f8881fbd76e3"),
    IID_ROW(ICoreWebView2NewWindowRequestedEventHandler, "d4c185fe-c81c-4989-97af-2d3fa7ab5651"),
    IID_ROW(ICoreWebView2WindowCloseRequestedEventHandler, "5c19e9e0-092f-486b-affa-ca8231913039"),
    IID_ROW(ICoreWebView2WebResourceRequestedEventHandler, "ab00b74c-15f1-4646-80e8-e76341d25d71"),
    IID_ROW(ICoreWebView2WebMessageReceivedEventHandler, "57213f19-00e6-49fa-8e07-898ea01ecbd2"),
    IID_ROW(ICoreWebView2FocusChangedEventHandler, "05ea24bd-6452-4926-9014-4b82b498135d"),
    IID_ROW(ICoreWebView2EnvironmentOptions, "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5"),
    IID_ROW(ICoreWebView2EnvironmentOptions2, "ff85c98a-1ba7-4a6b-90c8-2b752c89e9e2"),
    IID_ROW(ICoreWebView2EnvironmentOptions3, "4a5c436e-a9e3-4a2e-89c3-910d3513f5cc"),
    IID_ROW(ICoreWebView2EnvironmentOptions4, "ac52d13f-0d38-475a-9dca-876580d6793e"),
    IID_ROW(ICoreWebView2EnvironmentOptions5, "0ae35d64-c47f-4464-814e-259c345d1501"),
    IID_ROW(ICoreWebView2EnvironmentOptions6, "57d29cc3-c84f-42a0-b0e2-effbd5e179de"),
    IID_ROW(ICoreWebView2Environment10, "ee0eb9df-6f12-46ce-b53f-3f47b9c928e0"),
    IID_ROW(ICoreWebView2ControllerOptions, "12aae616-8ccb-44ec-bcb3-eb1831881635"),
    IID_ROW(ICoreWebView2Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f"),
    IID_ROW(ICoreWebView2Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00"),
    IID_ROW(ICoreWebView2Settings2, "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a"),
    IID_ROW(ICoreWebView2Settings3, "fdb5ab74-af33-4854-84f0-0a631deb5eba"),
    IID_ROW(ICoreWebView2Settings4, "cb56846c-4168-4d53-b04f-03b6d6796ff2"),
    IID_ROW(ICoreWebView2Settings5, "183e7052-1d03-43a0-ab99-98e043b66b39"),
    IID_ROW(ICoreWebView2Settings6, "11cb3acd-9bc8-43b8-83bf-f40753714f87"),
    IID_ROW(ICoreWebView2Profile, "79110ad3-cd5d-4373-8bc3-c60658f17a5f"),
    IID_ROW(ICoreWebView2, "76eceacb-0462-4d94-ac83-423a6793775e"),
    IID_ROW(ICoreWebView2_4, "20d02d59-6df2-42dc-bd06-f98a694b1302"),
    IID_ROW(ICoreWebView2_13, "f75f09a8-667e-4983-88d6-c8773f315e84"),
    IID_ROW(ICoreWebView2Deferral, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0"),
    IID_ROW(ICoreWebView2NavigationStartingEventArgs, "5b495469-e119-438a-9b18-7604f25f2e49"),
    IID_ROW(ICoreWebView2NewWindowRequestedEventArgs, "34acb11c-fc37-4418-9132-f9c21d1eafb9"),
    IID_ROW(ICoreWebView2DownloadStartingEventArgs, "e99bbe21-43e9-4544-a732-282764eafa60"),
    IID_ROW(ICoreWebView2HttpRequestHeaders, "e86cac0e-5523-465c-b536-8fb9fc8c8c60"),
    IID_ROW(ICoreWebView2HttpResponseHeaders, "03c5ff5a-9b45-4a88-881c-89a9f328619c"),
    IID_ROW(ICoreWebView2WebResourceRequest, "97055cd4-512c-4264-8b5f-e3f446cea6a5"),
    IID_ROW(ICoreWebView2WebResourceResponse, "aafcc94f-fa27-48fd-97df-830ef75aaec9"),
    IID_ROW(ICoreWebView2WebResourceRequestedEventArgs, "453e667f-12c7-49d4-be6d-ddbe7956f57a"),
    IID_ROW(ICoreWebView2WebMessageReceivedEventArgs, "0f99a40c-e962-4207-9e92-e3d542eff849"),
};

#undef IID_ROW

// The identifier as the reference prints it, written here with printf rather than with the
// header's own parser.
std::string printed(const GUID& id) {
  // The text takes 32 hexadecimal digits, 4 hyphens and the closing null, 37 characters in all, so
  // it fits without being cut.
  char text[40];
  // The widths pad with zeros, so a first field of 0x3c5ff5a still prints as 03c5ff5a. The first
  // three fields are printed as numbers, the last eight bytes one at a time in memory order, with
  // a hyphen after the second: bytes 8b 5f e3 f4 46 ce a6 a5 become 8b5f-e3f446cea6a5. The cast on
  // Data1 makes its type match the l in the format.
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

}  // namespace

int main() {
  // One object serves all rows, even those that call Release, because the entries neither count
  // references nor free anything.
  FakeObject object;
  int failures = 0;
  for (const Row& row : kRows) {
    // Without this reset a call that recorded nothing would leave the previous row's index in
    // place. Many neighbouring rows expect the same slot 3, so such a row would pass on its
    // neighbour's result.
    g_reached = kSlots;
    // The call goes through the table exactly as the host's own calls do, using the slot the
    // compiler worked out from the header's declaration order.
    row.call(&object);
    if (g_reached != row.expected) {
      // Both numbers are printed because their difference helps to find the cause. If the rows of
      // one interface are all off by the same amount from some method on, a declaration is missing
      // or extra just before that method.
      std::printf("FAIL %s: slot %zu, expected %zu\n", row.method, g_reached, row.expected);
      ++failures;
    }
  }
  // The number of rows is printed even when all pass, so a table that has lost rows shows up in
  // the output.
  std::printf("%zu methods checked, %d in the wrong slot\n", std::size(kRows), failures);

  int wrongIds = 0;
  // Runs whatever the slot pass found, so a single run reports both kinds of mismatch.
  for (const Published& row : kIdentifiers) {
    const std::string declared = printed(row.declared);
    // With a std::string on the left this compares characters; two char pointers would compare
    // addresses.
    if (declared != row.iid) {
      std::printf("FAIL %s: declared %s, published %s\n", row.name, declared.c_str(), row.iid);
      ++wrongIds;
    }
  }
  std::printf("%zu identifiers checked, %d differ from the published ones\n",
              std::size(kIdentifiers), wrongIds);
  // A single mismatch in either pass makes the exit status 1. The counts themselves are not
  // returned, only whether both are zero.
  return failures == 0 && wrongIds == 0 ? 0 : 1;
}
