/*
 * Lays out, as C++ abstract classes, the function tables through which the host and the WebView2
 * runtime call each other. Control runs from the environment to a controller, and from the
 * controller to the web view, which hands out its settings and, from version 13, its profile.
 * Results and events come back through handler objects whose single Invoke method the host
 * implements. An interface that derives from an earlier version continues that version's table, so
 * a method's slot is the count of everything declared before it, including the three IUnknown
 * methods. KV_IID ties an identifier to a type, so that newer versions can be asked for at run
 * time.
 */
#pragma once
// Our own declarations of the WebView2 COM interfaces the host calls or implements, with the
// interface identifiers and method order that the runtime publishes. A method in the wrong slot
// calls the wrong function on a real runtime, so tests/win32/webview/slots_test.cpp pins the
// slot of every method we call or implement.
//
// Methods we neither call nor implement are declared by name only, with no parameters
// (KV_SLOT): they hold their slot in the table and nothing ever calls them through it.
// The identifiers are checked against a table transcribed from the runtime's published
// reference (the same test), never against this header. Declarations that rest on less than
// certain knowledge carry a comment "UNCERTAIN:".

#include <eventtoken.h>
#include <objidl.h>
#include <windows.h>

#include <cstdint>

#include "../../../ascii.h"

namespace korvinel::webview2 {

// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" at compile time, so identifiers are written in
// the form the runtime's documentation prints them.
constexpr unsigned long long hexField(const char* text, int from, int count) {
  // There is no range check here: the caller picks from and count to lie inside the text. Up to 16
  // digits fit in the result; the longest field asked for below has 8.
  unsigned long long value = 0;
  for (int i = 0; i < count; ++i) {
    const int digit = hexDigit(text[from + i]);
    // In a constant evaluation, reaching a throw is a compile error. KV_IID stores the result in a
    // static constexpr member, so a mistyped digit stops the build instead of failing at run time.
    if (digit < 0) throw "not a hexadecimal digit";
    // Most significant digit first: "00e6" goes 0, 0, 14, then 14 * 16 + 6 = 230, which is 0x00e6.
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

// The parameter is a reference to an array of exactly 37 characters, the 36 printed ones plus the
// terminator, so a literal with a character too few or too many does not compile. The fields start
// at offsets 0, 9, 14, 19 and 24, one past each hyphen.
constexpr GUID parseIid(const char (&text)[37]) {
  // Only the four places where a hyphen must stand are tested. A hyphen elsewhere falls inside a
  // field and is refused by hexField.
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    throw "malformed interface identifier";
  // The braces zero the structure first; before C++20 a constexpr function may not hold an
  // uninitialised variable.
  GUID id{};
  // The casts lose nothing, as each field is read with just the digits its member can hold: 8 for
  // 32 bits, 4 for 16, 2 for 8. For "4d00c0d1-9434-4eb6-8078-8697a560334f" the first three members
  // become 0x4d00c0d1, 0x9434 and 0x4eb6.
  id.Data1 = static_cast<unsigned long>(hexField(text, 0, 8));
  id.Data2 = static_cast<unsigned short>(hexField(text, 9, 4));
  id.Data3 = static_cast<unsigned short>(hexField(text, 14, 4));
  // The fourth printed group is two separate bytes in printed order, not a 16-bit number, so
  // "8078" gives 0x80 and then 0x78 whatever the machine's byte order.
  id.Data4[0] = static_cast<unsigned char>(hexField(text, 19, 2));
  id.Data4[1] = static_cast<unsigned char>(hexField(text, 21, 2));
  // The last group fills bytes 2 to 7. With i = 0 it reads characters 24 and 25, with i = 5
  // characters 34 and 35, the last two before the terminator.
  for (int i = 0; i < 6; ++i)
    id.Data4[2 + i] = static_cast<unsigned char>(hexField(text, 24 + 2 * i, 2));
  return id;
}

}  // namespace korvinel::webview2

// Makes __uuidof (and with it ComPtr::As) know the identifier, as mingw's own
// __CRT_UUID_DECL does, but from the printed form.
#define KV_IID(type, text)                                                   \
  extern "C++" {                                                             \
  template <>                                                                \
  struct __mingw_uuidof_s<type> {                                            \
    static constexpr IID __uuid_inst = ::korvinel::webview2::parseIid(text); \
  };                                                                         \
  template <>                                                                \
  constexpr const GUID& __mingw_uuidof<type>() {                             \
    return __mingw_uuidof_s<type>::__uuid_inst;                              \
  }                                                                          \
  template <>                                                                \
  constexpr const GUID& __mingw_uuidof<type*>() {                            \
    return __mingw_uuidof_s<type>::__uuid_inst;                              \
  }                                                                          \
  }

// Leaves the parameter list and "= 0" to the place of use. STDMETHODCALLTYPE has to be on each
// method, because on 32-bit x86 it decides who clears the stack. The interfaces declare no
// destructor for a similar reason: a virtual one would add entries to the table and push later
// methods out of place.
#define KV_METHOD(name) virtual HRESULT STDMETHODCALLTYPE name
// Brings its own semicolon, so uses are written without one and the macro can be handed to the X
// lists below. To start calling a placeholder, give it its real signature with KV_METHOD at the
// same position; moving it, or leaving the old entry in as well, shifts everything after it.
#define KV_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name() = 0;

// ---- Enumerations -------------------------------------------------------------------------

typedef enum COREWEBVIEW2_MOVE_FOCUS_REASON {
  // The numbers are written out because they cross the binary boundary as plain integers; the
  // order of the lines carries no meaning.
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
} COREWEBVIEW2_MOVE_FOCUS_REASON;

// Narrows a resource filter by what the resource is for, and comes back from get_ResourceContext
// for a request that matched. Just two of the values are declared here, so code that switches on a
// context it received needs a default branch.
typedef enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT {
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
} COREWEBVIEW2_WEB_RESOURCE_CONTEXT;

// Bit flags, unlike the context above: document and service worker together are 1 | 4 = 5. The
// result of | on this plain enum is an int, so it needs a cast back before it can be passed on.
typedef enum COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS {
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE = 0,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT = 1,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER = 2,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER = 4,
  // The cast gives -1, whose 32 bits are all set, so a test for a single kind with & succeeds.
  // Without it the literal is unsigned and would change the type the enumeration is stored in.
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL = static_cast<int>(0xFFFFFFFF),
} COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS;

// Set through the profile, not through the settings object, so reaching it takes version 13 of the
// web view interface.
typedef enum COREWEBVIEW2_PREFERRED_COLOR_SCHEME {
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO = 0,
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT = 1,
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK = 2,
} COREWEBVIEW2_PREFERRED_COLOR_SCHEME;

// Chosen in the environment options, thus before there is an environment; the web view interfaces
// below have no method to change it later.
typedef enum COREWEBVIEW2_SCROLLBAR_STYLE {
  COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT = 0,
  COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY = 1,
} COREWEBVIEW2_SCROLLBAR_STYLE;

// Gives the direction of the search, while the flags below say which channels take part in it.
// Both are offered by the same options interface.
typedef enum COREWEBVIEW2_CHANNEL_SEARCH_KIND {
  COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE = 0,
  COREWEBVIEW2_CHANNEL_SEARCH_KIND_LEAST_STABLE = 1,
} COREWEBVIEW2_CHANNEL_SEARCH_KIND;

// Flags that may be combined: stable and beta together are 1 | 2 = 3. As with the request source
// kinds, the combined value needs a cast back to the enumeration.
typedef enum COREWEBVIEW2_RELEASE_CHANNELS {
  COREWEBVIEW2_RELEASE_CHANNELS_NONE = 0,
  COREWEBVIEW2_RELEASE_CHANNELS_STABLE = 1,
  COREWEBVIEW2_RELEASE_CHANNELS_BETA = 2,
  COREWEBVIEW2_RELEASE_CHANNELS_DEV = 4,
  COREWEBVIEW2_RELEASE_CHANNELS_CANARY = 8,
} COREWEBVIEW2_RELEASE_CHANNELS;

// ---- Forward declarations -----------------------------------------------------------------

struct ICoreWebView2;
// The handlers come first in the header and mention the objects they receive, so those names must
// be known beforehand. A pointer to an incomplete type is enough for that.
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2ControllerOptions;
struct ICoreWebView2Settings;
struct ICoreWebView2Profile;
struct ICoreWebView2Deferral;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
// Stays an incomplete type throughout this header. Pointers to it can be passed through the
// options interface, but calling a method on one needs a full declaration first.
struct ICoreWebView2CustomSchemeRegistration;

// ---- Completion and event handlers (implemented by the host) ------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // Sits in slot 3, after QueryInterface, AddRef and Release in slots 0 to 2, like the first
  // method of each interface here that derives straight from IUnknown. Look at errorCode before
  // result. By the COM rule for input pointers the reference is borrowed, so a handler that keeps
  // the environment must take its own.
  KV_METHOD(Invoke)(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};
// Belongs at global scope, because it specialises global templates, and must come before the first
// __uuidof of the type. No semicolon follows, as the macro closes its own braces. The second
// specialisation, for the pointer type, lets __uuidof work on an interface pointer too.
KV_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
       "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d")

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // The controller is borrowed for the length of the call as well. Take a reference before
  // returning, or nothing on the host's side keeps it alive.
  KV_METHOD(Invoke)(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};
KV_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
       "6c4819f3-c9b7-4260-8127-c9f5bde7f68c")

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // The id is the text that RemoveScriptToExecuteOnDocumentCreated later asks for. It belongs to
  // the caller, so copy it if the script is to be removed some day.
  KV_METHOD(Invoke)(HRESULT errorCode, LPCWSTR id) = 0;
};
KV_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
       "b99369f3-9b11-47b5-bc6f-8e7895fcea17")

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  // A handler gives its verdict by calling put_Cancel on args. These arguments offer no deferral,
  // so the decision has to be made before Invoke returns.
  KV_METHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
KV_IID(ICoreWebView2NavigationStartingEventHandler, "9adbe429-f36d-432b-9ddc-f8881fbd76e3")

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  // Here args does offer GetDeferral, so the answer may be given after Invoke has returned,
  // provided the deferral is completed.
  KV_METHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
KV_IID(ICoreWebView2NewWindowRequestedEventHandler, "d4c185fe-c81c-4989-97af-2d3fa7ab5651")

struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  KV_METHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};
// Published in the runtime's interface reference; also in the loader facts we keep.
KV_IID(ICoreWebView2DownloadStartingEventHandler, "efedc989-c396-41ca-83f7-07f845a55724")

struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
  // The event carries no data, hence the plain IUnknown; there is nothing to query from args.
  KV_METHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};
KV_IID(ICoreWebView2WindowCloseRequestedEventHandler, "5c19e9e0-092f-486b-affa-ca8231913039")

struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : IUnknown {
  // Says that the state changed but not to what. The new value is read from sender with
  // get_ContainsFullScreenElement.
  KV_METHOD(Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
};
// Published in the runtime's interface reference.
KV_IID(ICoreWebView2ContainsFullScreenElementChangedEventHandler,
       "e45d98b1-afef-45be-8baf-6c7728867f73")

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  // Runs for requests that match a filter added on the web view; registering the handler alone
  // brings no calls.
  KV_METHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
KV_IID(ICoreWebView2WebResourceRequestedEventHandler, "ab00b74c-15f1-4646-80e8-e76341d25d71")

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  KV_METHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
KV_IID(ICoreWebView2WebMessageReceivedEventHandler, "57213f19-00e6-49fa-8e07-898ea01ecbd2")

struct ICoreWebView2FocusChangedEventHandler : IUnknown {
  // The sender is the controller, not the web view as in the other events, because focus belongs
  // to the hosted window. One handler type serves both gaining and losing focus, so the handler
  // must know which event it was registered for.
  KV_METHOD(Invoke)(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};
KV_IID(ICoreWebView2FocusChangedEventHandler, "05ea24bd-6452-4926-9014-4b82b498135d")

// ---- Environment options (implemented by the host, read by the runtime) -------------------

struct ICoreWebView2EnvironmentOptions : IUnknown {
  // The roles are reversed here: the runtime calls the getters on the host's object. A returned
  // string becomes the caller's, which frees it with CoTaskMemFree, so a getter must hand out a
  // fresh CoTaskMemAlloc copy and not a pointer into a member.
  KV_METHOD(get_AdditionalBrowserArguments)(LPWSTR* value) = 0;
  KV_METHOD(put_AdditionalBrowserArguments)(LPCWSTR value) = 0;
  KV_METHOD(get_Language)(LPWSTR* value) = 0;
  KV_METHOD(put_Language)(LPCWSTR value) = 0;
  KV_METHOD(get_TargetCompatibleBrowserVersion)(LPWSTR* value) = 0;
  KV_METHOD(put_TargetCompatibleBrowserVersion)(LPCWSTR value) = 0;
  // BOOL is a 32-bit integer. An implementation has to write through the pointer as BOOL; storing
  // a one-byte bool there would leave the other three bytes unset.
  KV_METHOD(get_AllowSingleSignOnUsingOSPrimaryAccount)(BOOL* allow) = 0;
  KV_METHOD(put_AllowSingleSignOnUsingOSPrimaryAccount)(BOOL allow) = 0;
};
KV_IID(ICoreWebView2EnvironmentOptions, "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5")

struct ICoreWebView2EnvironmentOptions2 : IUnknown {
  // The numbered options interfaces derive from IUnknown and not from one another, so each has a
  // table of its own starting again at slot 3. An options class inherits those it supports side by
  // side, and its QueryInterface must return the matching base pointer for each identifier.
  KV_METHOD(get_ExclusiveUserDataFolderAccess)(BOOL* value) = 0;
  KV_METHOD(put_ExclusiveUserDataFolderAccess)(BOOL value) = 0;
};
KV_IID(ICoreWebView2EnvironmentOptions2, "ff85c98a-1ba7-4a6b-90c8-2b752c89e9e2")

struct ICoreWebView2EnvironmentOptions3 : IUnknown {
  KV_METHOD(get_IsCustomCrashReportingEnabled)(BOOL* value) = 0;
  KV_METHOD(put_IsCustomCrashReportingEnabled)(BOOL value) = 0;
};
KV_IID(ICoreWebView2EnvironmentOptions3, "4a5c436e-a9e3-4a2e-89c3-910d3513f5cc")

struct ICoreWebView2EnvironmentOptions4 : IUnknown {
  // Hands out an array of interface pointers, which explains the three levels: the caller's
  // variable, the array and its elements. By the usual COM rules the array comes from
  // CoTaskMemAlloc and each element carries a reference for the caller.
  KV_METHOD(GetCustomSchemeRegistrations)
  (UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) = 0;
  // The array is input and belongs to the caller, so an implementation that stores it copies the
  // pointers and takes a reference on each.
  KV_METHOD(SetCustomSchemeRegistrations)
  (UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) = 0;
};
KV_IID(ICoreWebView2EnvironmentOptions4, "ac52d13f-0d38-475a-9dca-876580d6793e")

struct ICoreWebView2EnvironmentOptions5 : IUnknown {
  // Lives in its own interface, so an options object that does not answer for this identifier
  // leaves the runtime to its default.
  KV_METHOD(get_EnableTrackingPrevention)(BOOL* value) = 0;
  KV_METHOD(put_EnableTrackingPrevention)(BOOL value) = 0;
};
KV_IID(ICoreWebView2EnvironmentOptions5, "0ae35d64-c47f-4464-814e-259c345d1501")

struct ICoreWebView2EnvironmentOptions6 : IUnknown {
  KV_METHOD(get_AreBrowserExtensionsEnabled)(BOOL* value) = 0;
  KV_METHOD(put_AreBrowserExtensionsEnabled)(BOOL value) = 0;
};
KV_IID(ICoreWebView2EnvironmentOptions6, "57d29cc3-c84f-42a0-b0e2-effbd5e179de")

struct ICoreWebView2EnvironmentOptions7 : IUnknown {
  // The getters write a whole enumeration value through the pointer. Both pairs have to be
  // implemented, even if just one of them matters, because the class stays abstract otherwise.
  KV_METHOD(get_ChannelSearchKind)(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) = 0;
  KV_METHOD(put_ChannelSearchKind)(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) = 0;
  KV_METHOD(get_ReleaseChannels)(COREWEBVIEW2_RELEASE_CHANNELS* value) = 0;
  KV_METHOD(put_ReleaseChannels)(COREWEBVIEW2_RELEASE_CHANNELS value) = 0;
};
// Published in the runtime's interface reference.
KV_IID(ICoreWebView2EnvironmentOptions7, "c48d539f-e39f-441c-ae68-1f66e570bdc5")

struct ICoreWebView2EnvironmentOptions8 : IUnknown {
  // As with the channel options, the runtime reads this while it sets up the environment, so the
  // value must be in place before creation starts.
  KV_METHOD(get_ScrollBarStyle)(COREWEBVIEW2_SCROLLBAR_STYLE* value) = 0;
  KV_METHOD(put_ScrollBarStyle)(COREWEBVIEW2_SCROLLBAR_STYLE value) = 0;
};
// Published in the runtime's interface reference.
KV_IID(ICoreWebView2EnvironmentOptions8, "7c7ecf51-e918-5caf-853c-e9a2bcc27775")

// ---- Environment --------------------------------------------------------------------------

struct ICoreWebView2Environment : IUnknown {
  // Works asynchronously. The returned HRESULT says whether the request was taken; the controller,
  // or the reason there is none, arrives later in the handler, which needs a running message loop
  // on this thread.
  KV_METHOD(CreateCoreWebView2Controller)
  (HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Answers at once, unlike the call above, and the caller owns the reference it gets back. The
  // result is meant for put_Response on a resource request. Headers go in as one string here,
  // while an existing response exposes them as an object.
  KV_METHOD(CreateWebResourceResponse)
  (IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
   ICoreWebView2WebResourceResponse** response) = 0;
  // The string is allocated for the caller, who frees it with CoTaskMemFree. That holds for the
  // LPWSTR results of the other interfaces the host calls, too.
  KV_METHOD(get_BrowserVersionString)(LPWSTR* versionInfo) = 0;
  // These two fill slots 6 and 7, so version 2 begins at slot 8. Dropping them because they are
  // unused would move the methods of version 10.
  KV_SLOT(add_NewBrowserVersionAvailable)
  KV_SLOT(remove_NewBrowserVersionAvailable)
};
KV_IID(ICoreWebView2Environment, "b96d755e-0319-4e92-a296-23436f46a1fc")

// clang-format off
#define KV_ENVIRONMENT2_SLOTS(X) X(CreateWebResourceRequest)
#define KV_ENVIRONMENT3_SLOTS(X)             \
  X(CreateCoreWebView2CompositionController) \
  X(CreateCoreWebView2PointerInfo)
#define KV_ENVIRONMENT4_SLOTS(X) X(GetAutomationProviderForWindow)
#define KV_ENVIRONMENT5_SLOTS(X) \
  X(add_BrowserProcessExited)    \
  X(remove_BrowserProcessExited)
#define KV_ENVIRONMENT6_SLOTS(X) X(CreatePrintSettings)
#define KV_ENVIRONMENT7_SLOTS(X) X(get_UserDataFolder)
#define KV_ENVIRONMENT8_SLOTS(X) \
  X(add_ProcessInfosChanged)     \
  X(remove_ProcessInfosChanged)  \
  X(GetProcessInfos)
#define KV_ENVIRONMENT9_SLOTS(X) X(CreateContextMenuItem)
// clang-format on

// Versions 2 to 9 hold nothing we use; they are declared so that version 10's slots land where
// the runtime puts them.
struct ICoreWebView2Environment2 : ICoreWebView2Environment {
  // One entry, slot 8. Versions 2 to 9 add 1, 2, 1, 2, 1, 1, 3 and 1 entries, twelve in all, which
  // takes them to slot 19. They have no KV_IID, so code asks for version 10 directly and not step
  // by step.
  KV_ENVIRONMENT2_SLOTS(KV_SLOT)
};
struct ICoreWebView2Environment3 : ICoreWebView2Environment2 {
  KV_ENVIRONMENT3_SLOTS(KV_SLOT)
};
struct ICoreWebView2Environment4 : ICoreWebView2Environment3 {
  KV_ENVIRONMENT4_SLOTS(KV_SLOT)
};
struct ICoreWebView2Environment5 : ICoreWebView2Environment4 {
  KV_ENVIRONMENT5_SLOTS(KV_SLOT)
};
struct ICoreWebView2Environment6 : ICoreWebView2Environment5 {
  KV_ENVIRONMENT6_SLOTS(KV_SLOT)
};
struct ICoreWebView2Environment7 : ICoreWebView2Environment6 {
  KV_ENVIRONMENT7_SLOTS(KV_SLOT)
};
struct ICoreWebView2Environment8 : ICoreWebView2Environment7 {
  // Three entries, slots 16 to 18, the longest step in this chain. A miscount here would show
  // first in version 10.
  KV_ENVIRONMENT8_SLOTS(KV_SLOT)
};
struct ICoreWebView2Environment9 : ICoreWebView2Environment8 {
  KV_ENVIRONMENT9_SLOTS(KV_SLOT)
};

struct ICoreWebView2Environment10 : ICoreWebView2Environment9 {
  // Slot 20, the first one past the twelve placeholders. The caller owns the returned options
  // object, fills it in, and then passes it to the next method.
  KV_METHOD(CreateCoreWebView2ControllerOptions)(ICoreWebView2ControllerOptions** options) = 0;
  // Reports through the same handler type as the plain creation call, so one handler class can
  // serve both ways of creating a controller.
  KV_METHOD(CreateCoreWebView2ControllerWithOptions)
  (HWND parentWindow, ICoreWebView2ControllerOptions* options,
   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Nothing declared here comes after this slot, number 22. It still has to stay if a later
  // version is ever derived from this one, which would then start at 23.
  KV_SLOT(CreateCoreWebView2CompositionControllerWithOptions)
};
KV_IID(ICoreWebView2Environment10, "ee0eb9df-6f12-46ce-b53f-3f47b9c928e0")

struct ICoreWebView2ControllerOptions : IUnknown {
  // Choices made here count at creation: the controller interfaces below have no way to change the
  // profile name or private mode. The profile reports both back, read-only.
  KV_METHOD(get_ProfileName)(LPWSTR* value) = 0;
  KV_METHOD(put_ProfileName)(LPCWSTR value) = 0;
  KV_METHOD(get_IsInPrivateModeEnabled)(BOOL* value) = 0;
  KV_METHOD(put_IsInPrivateModeEnabled)(BOOL value) = 0;
};
KV_IID(ICoreWebView2ControllerOptions, "12aae616-8ccb-44ec-bcb3-eb1831881635")

// ---- Controller ---------------------------------------------------------------------------

struct ICoreWebView2Controller : IUnknown {
  KV_METHOD(get_IsVisible)(BOOL* isVisible) = 0;
  KV_METHOD(put_IsVisible)(BOOL isVisible) = 0;
  KV_METHOD(get_Bounds)(RECT* bounds) = 0;
  // The rectangle goes by value and is relative to the parent window, not to the screen. To fill a
  // client area of 800 by 600, pass {0, 0, 800, 600}. It does not follow the parent's size by
  // itself, so it has to be set again after each resize.
  KV_METHOD(put_Bounds)(RECT bounds) = 0;
  // Five entries for slots 7 to 11, which puts MoveFocus in slot 12.
  KV_SLOT(get_ZoomFactor)
  KV_SLOT(put_ZoomFactor)
  KV_SLOT(add_ZoomFactorChanged)
  KV_SLOT(remove_ZoomFactorChanged)
  KV_SLOT(SetBoundsAndZoomFactor)
  KV_METHOD(MoveFocus)(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  // Slots 13 and 14. Events take two entries, one to add and one to remove, so a placeholder for
  // an event must come as a pair.
  KV_SLOT(add_MoveFocusRequested)
  KV_SLOT(remove_MoveFocusRequested)
  KV_METHOD(add_GotFocus)
  (ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  // Needs the token that add_GotFocus wrote, passed by value. Keep one token per registration; the
  // handler pointer cannot be used to unregister.
  KV_METHOD(remove_GotFocus)(EventRegistrationToken token) = 0;
  KV_METHOD(add_LostFocus)
  (ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  KV_METHOD(remove_LostFocus)(EventRegistrationToken token) = 0;
  // Slots 19 and 20. They stand between the focus events and the parent window methods, which
  // therefore start at slot 21.
  KV_SLOT(add_AcceleratorKeyPressed)
  KV_SLOT(remove_AcceleratorKeyPressed)
  KV_METHOD(get_ParentWindow)(HWND* parentWindow) = 0;
  KV_METHOD(put_ParentWindow)(HWND parentWindow) = 0;
  // Moving the parent does not change the bounds, which are relative to it, so the runtime is told
  // separately. Without this call, popups the page opens can appear at the old position.
  KV_METHOD(NotifyParentWindowPositionChanged)() = 0;
  // Ends the web view explicitly. Other references to the objects may still exist afterwards, but
  // they are of no more use than to be released.
  KV_METHOD(Close)() = 0;
  // The way from the window side to the page side. The caller receives a reference of its own and
  // must release it. This is slot 25, the last of the first version.
  KV_METHOD(get_CoreWebView2)(ICoreWebView2** coreWebView2) = 0;
};
KV_IID(ICoreWebView2Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f")

// clang-format off
#define KV_CONTROLLER2_SLOTS(X) \
  X(get_DefaultBackgroundColor) \
  X(put_DefaultBackgroundColor)
#define KV_CONTROLLER3_SLOTS(X)          \
  X(get_RasterizationScale)              \
  X(put_RasterizationScale)              \
  X(get_ShouldDetectMonitorScaleChanges) \
  X(put_ShouldDetectMonitorScaleChanges) \
  X(add_RasterizationScaleChanged)       \
  X(remove_RasterizationScaleChanged)    \
  X(get_BoundsMode)                      \
  X(put_BoundsMode)
// clang-format on

struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  // Two entries, slots 26 and 27. Like the skipped environment versions, this one and the next
  // have no identifier declared.
  KV_CONTROLLER2_SLOTS(KV_SLOT)
};
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
  // Eight entries, slots 28 to 35: two properties, an event, and one more property.
  KV_CONTROLLER3_SLOTS(KV_SLOT)
};

struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
  // Slots 36 and 37. The interface exists on newer runtimes only, so it is reached by a query that
  // may fail, and the caller has to be ready to go on without it.
  KV_METHOD(get_AllowExternalDrop)(BOOL* value) = 0;
  KV_METHOD(put_AllowExternalDrop)(BOOL value) = 0;
};
// Published in the runtime's interface reference.
KV_IID(ICoreWebView2Controller4, "97d418d5-a426-4e49-a151-e1a10f327d9e")

// ---- Settings -----------------------------------------------------------------------------

struct ICoreWebView2Settings : IUnknown {
  // Getter and setter alternate, so the nine pairs take slots 3 to 20, the getter on the odd
  // number. Changes take hold with the next navigation, so they should be made before the first
  // Navigate.
  KV_METHOD(get_IsScriptEnabled)(BOOL* value) = 0;
  KV_METHOD(put_IsScriptEnabled)(BOOL value) = 0;
  // With this off, messages the page posts do not reach the WebMessageReceived handler, even if
  // one is registered.
  KV_METHOD(get_IsWebMessageEnabled)(BOOL* value) = 0;
  KV_METHOD(put_IsWebMessageEnabled)(BOOL value) = 0;
  KV_METHOD(get_AreDefaultScriptDialogsEnabled)(BOOL* value) = 0;
  KV_METHOD(put_AreDefaultScriptDialogsEnabled)(BOOL value) = 0;
  KV_METHOD(get_IsStatusBarEnabled)(BOOL* value) = 0;
  KV_METHOD(put_IsStatusBarEnabled)(BOOL value) = 0;
  KV_METHOD(get_AreDevToolsEnabled)(BOOL* value) = 0;
  KV_METHOD(put_AreDevToolsEnabled)(BOOL value) = 0;
  KV_METHOD(get_AreDefaultContextMenusEnabled)(BOOL* value) = 0;
  KV_METHOD(put_AreDefaultContextMenusEnabled)(BOOL value) = 0;
  KV_METHOD(get_AreHostObjectsAllowed)(BOOL* value) = 0;
  KV_METHOD(put_AreHostObjectsAllowed)(BOOL value) = 0;
  KV_METHOD(get_IsZoomControlEnabled)(BOOL* value) = 0;
  KV_METHOD(put_IsZoomControlEnabled)(BOOL value) = 0;
  // Slots 19 and 20 end the first version. Each later version continues the table and has its own
  // identifier where something in it is called, so a setting that an old runtime lacks shows up as
  // a failed query, not as a call into a missing slot.
  KV_METHOD(get_IsBuiltInErrorPageEnabled)(BOOL* value) = 0;
  KV_METHOD(put_IsBuiltInErrorPageEnabled)(BOOL value) = 0;
};
KV_IID(ICoreWebView2Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00")

struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  // Slots 21 and 22. The setter takes the complete string, so a caller who wants to add to the
  // default reads it first, appends, and frees what the getter returned.
  KV_METHOD(get_UserAgent)(LPWSTR* value) = 0;
  KV_METHOD(put_UserAgent)(LPCWSTR value) = 0;
};
KV_IID(ICoreWebView2Settings2, "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a")

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  KV_METHOD(get_AreBrowserAcceleratorKeysEnabled)(BOOL* value) = 0;
  KV_METHOD(put_AreBrowserAcceleratorKeysEnabled)(BOOL value) = 0;
};
KV_IID(ICoreWebView2Settings3, "fdb5ab74-af33-4854-84f0-0a631deb5eba")

struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  // The one later version with two pairs, slots 25 to 28. Password saving and general form filling
  // are separate switches, and turning one off leaves the other alone.
  KV_METHOD(get_IsPasswordAutosaveEnabled)(BOOL* value) = 0;
  KV_METHOD(put_IsPasswordAutosaveEnabled)(BOOL value) = 0;
  KV_METHOD(get_IsGeneralAutofillEnabled)(BOOL* value) = 0;
  KV_METHOD(put_IsGeneralAutofillEnabled)(BOOL value) = 0;
};
KV_IID(ICoreWebView2Settings4, "cb56846c-4168-4d53-b04f-03b6d6796ff2")

struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  // Separate from IsZoomControlEnabled in the first version, so a host that wants a fixed scale
  // has to deal with both.
  KV_METHOD(get_IsPinchZoomEnabled)(BOOL* value) = 0;
  KV_METHOD(put_IsPinchZoomEnabled)(BOOL value) = 0;
};
KV_IID(ICoreWebView2Settings5, "183e7052-1d03-43a0-ab99-98e043b66b39")

struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
  // Slots 31 and 32, the last pair before the placeholders of versions 7 and 8.
  KV_METHOD(get_IsSwipeNavigationEnabled)(BOOL* value) = 0;
  KV_METHOD(put_IsSwipeNavigationEnabled)(BOOL value) = 0;
};
KV_IID(ICoreWebView2Settings6, "11cb3acd-9bc8-43b8-83bf-f40753714f87")

// clang-format off
#define KV_SETTINGS7_SLOTS(X)  \
  X(get_HiddenPdfToolbarItems) \
  X(put_HiddenPdfToolbarItems)
#define KV_SETTINGS8_SLOTS(X)         \
  X(get_IsReputationCheckingRequired) \
  X(put_IsReputationCheckingRequired)
// clang-format on

struct ICoreWebView2Settings7 : ICoreWebView2Settings6 {
  // Slots 33 and 34; version 8 takes 35 and 36 in the same way.
  KV_SETTINGS7_SLOTS(KV_SLOT)
};
struct ICoreWebView2Settings8 : ICoreWebView2Settings7 {
  KV_SETTINGS8_SLOTS(KV_SLOT)
};

struct ICoreWebView2Settings9 : ICoreWebView2Settings8 {
  // Slots 37 and 38, after the four placeholders above. A pointer to this version can also call
  // the earlier settings, since it derives from them all.
  KV_METHOD(get_IsNonClientRegionSupportEnabled)(BOOL* value) = 0;
  KV_METHOD(put_IsNonClientRegionSupportEnabled)(BOOL value) = 0;
};
// Published in the runtime's interface reference.
KV_IID(ICoreWebView2Settings9, "0528a73b-e92d-49f4-927a-e547dddaa37d")

// ---- Profile ------------------------------------------------------------------------------

struct ICoreWebView2Profile : IUnknown {
  // No setter goes with the name, the private mode or the path. The first two are chosen in the
  // controller options.
  KV_METHOD(get_ProfileName)(LPWSTR* value) = 0;
  KV_METHOD(get_IsInPrivateModeEnabled)(BOOL* value) = 0;
  KV_METHOD(get_ProfilePath)(LPWSTR* value) = 0;
  KV_METHOD(get_DefaultDownloadFolderPath)(LPWSTR* value) = 0;
  KV_METHOD(put_DefaultDownloadFolderPath)(LPCWSTR value) = 0;
  // Slots 8 and 9. The value belongs to the profile, so it affects every web view that shares it,
  // not just the one it was obtained from.
  KV_METHOD(get_PreferredColorScheme)(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) = 0;
  KV_METHOD(put_PreferredColorScheme)(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) = 0;
};
KV_IID(ICoreWebView2Profile, "79110ad3-cd5d-4373-8bc3-c60658f17a5f")

// ---- Web view -----------------------------------------------------------------------------

struct ICoreWebView2 : IUnknown {
  // Returns a reference the caller owns. The object has the first version's type, and the later
  // settings versions are reached by querying it.
  KV_METHOD(get_Settings)(ICoreWebView2Settings** settings) = 0;
  KV_METHOD(get_Source)(LPWSTR* uri) = 0;
  // Returns before the page has loaded. Handlers, filters and settings that should apply to the
  // first page must be in place before this call.
  KV_METHOD(Navigate)(LPCWSTR uri) = 0;
  KV_SLOT(NavigateToString)
  KV_METHOD(add_NavigationStarting)
  (ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  // Slot 8, paired with the add in slot 7 through the token.
  KV_METHOD(remove_NavigationStarting)(EventRegistrationToken token) = 0;
  // Nine events in a row, 18 entries for slots 9 to 26. The next real method,
  // AddScriptToExecuteOnDocumentCreated, must come out at slot 27.
  KV_SLOT(add_ContentLoading)
  KV_SLOT(remove_ContentLoading)
  KV_SLOT(add_SourceChanged)
  KV_SLOT(remove_SourceChanged)
  KV_SLOT(add_HistoryChanged)
  KV_SLOT(remove_HistoryChanged)
  KV_SLOT(add_NavigationCompleted)
  KV_SLOT(remove_NavigationCompleted)
  KV_SLOT(add_FrameNavigationStarting)
  KV_SLOT(remove_FrameNavigationStarting)
  KV_SLOT(add_FrameNavigationCompleted)
  KV_SLOT(remove_FrameNavigationCompleted)
  KV_SLOT(add_ScriptDialogOpening)
  KV_SLOT(remove_ScriptDialogOpening)
  KV_SLOT(add_PermissionRequested)
  KV_SLOT(remove_PermissionRequested)
  KV_SLOT(add_ProcessFailed)
  KV_SLOT(remove_ProcessFailed)
  KV_METHOD(AddScriptToExecuteOnDocumentCreated)
  (LPCWSTR javaScript,
   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  // Takes the id delivered to the completion handler, which means a script cannot be removed
  // before that handler has run.
  KV_METHOD(RemoveScriptToExecuteOnDocumentCreated)(LPCWSTR id) = 0;
  // Slots 29 to 31, up to the first of the two posting methods.
  KV_SLOT(ExecuteScript)
  KV_SLOT(CapturePreview)
  KV_SLOT(Reload)
  KV_METHOD(PostWebMessageAsJson)(LPCWSTR webMessageAsJson) = 0;
  KV_METHOD(PostWebMessageAsString)(LPCWSTR webMessageAsString) = 0;
  KV_METHOD(add_WebMessageReceived)
  (ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  KV_METHOD(remove_WebMessageReceived)(EventRegistrationToken token) = 0;
  // Eight entries, slots 36 to 43, which are single methods and not event pairs.
  KV_SLOT(CallDevToolsProtocolMethod)
  KV_SLOT(get_BrowserProcessId)
  KV_SLOT(get_CanGoBack)
  KV_SLOT(get_CanGoForward)
  KV_SLOT(GoBack)
  KV_SLOT(GoForward)
  KV_SLOT(GetDevToolsProtocolEventReceiver)
  KV_SLOT(Stop)
  KV_METHOD(add_NewWindowRequested)
  (ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  KV_METHOD(remove_NewWindowRequested)(EventRegistrationToken token) = 0;
  // Six entries, slots 46 to 51: one event pair and four single methods.
  KV_SLOT(add_DocumentTitleChanged)
  KV_SLOT(remove_DocumentTitleChanged)
  KV_SLOT(get_DocumentTitle)
  KV_SLOT(AddHostObjectToScript)
  KV_SLOT(RemoveHostObjectFromScript)
  KV_SLOT(OpenDevToolsWindow)
  KV_METHOD(add_ContainsFullScreenElementChanged)
  (ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
   EventRegistrationToken* token) = 0;
  KV_METHOD(remove_ContainsFullScreenElementChanged)(EventRegistrationToken token) = 0;
  // The state behind the event in slots 52 and 53. A handler has to read it on each call, because
  // the event reports both entering and leaving.
  KV_METHOD(get_ContainsFullScreenElement)(BOOL* value) = 0;
  KV_METHOD(add_WebResourceRequested)
  (ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  KV_METHOD(remove_WebResourceRequested)(EventRegistrationToken token) = 0;
  // Chooses which requests raise WebResourceRequested; until a filter is added, none do. The
  // address may contain * as a wildcard.
  KV_METHOD(AddWebResourceRequestedFilter)
  (LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  // A filter has no token. It is identified by its values, so pass the same address and context
  // that were used to add it.
  KV_METHOD(RemoveWebResourceRequestedFilter)
  (LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  KV_METHOD(add_WindowCloseRequested)
  (ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  // Slot 60, the last of the first version, so version 2 begins at slot 61.
  KV_METHOD(remove_WindowCloseRequested)(EventRegistrationToken token) = 0;
};
KV_IID(ICoreWebView2, "76eceacb-0462-4d94-ac83-423a6793775e")

// clang-format off
#define KV_WEBVIEW2_SLOTS(X)            \
  X(add_WebResourceResponseReceived)    \
  X(remove_WebResourceResponseReceived) \
  X(NavigateWithWebResourceRequest)     \
  X(add_DOMContentLoaded)               \
  X(remove_DOMContentLoaded)            \
  X(get_CookieManager)                  \
  X(get_Environment)
#define KV_WEBVIEW3_SLOTS(X)           \
  X(TrySuspend)                        \
  X(Resume)                            \
  X(get_IsSuspended)                   \
  X(SetVirtualHostNameToFolderMapping) \
  X(ClearVirtualHostNameToFolderMapping)
#define KV_WEBVIEW4_SLOTS(X) \
  X(add_FrameCreated)        \
  X(remove_FrameCreated)
#define KV_WEBVIEW5_SLOTS(X)        \
  X(add_ClientCertificateRequested) \
  X(remove_ClientCertificateRequested)
#define KV_WEBVIEW6_SLOTS(X) X(OpenTaskManagerWindow)
#define KV_WEBVIEW7_SLOTS(X) X(PrintToPdf)
// In the published order: the events come before the properties they announce.
#define KV_WEBVIEW8_SLOTS(X)              \
  X(add_IsMutedChanged)                   \
  X(remove_IsMutedChanged)                \
  X(get_IsMuted)                          \
  X(put_IsMuted)                          \
  X(add_IsDocumentPlayingAudioChanged)    \
  X(remove_IsDocumentPlayingAudioChanged) \
  X(get_IsDocumentPlayingAudio)
#define KV_WEBVIEW9_SLOTS(X)                   \
  X(add_IsDefaultDownloadDialogOpenChanged)    \
  X(remove_IsDefaultDownloadDialogOpenChanged) \
  X(get_IsDefaultDownloadDialogOpen)           \
  X(OpenDefaultDownloadDialog)                 \
  X(CloseDefaultDownloadDialog)                \
  X(get_DefaultDownloadDialogCornerAlignment)  \
  X(put_DefaultDownloadDialogCornerAlignment)  \
  X(get_DefaultDownloadDialogMargin)           \
  X(put_DefaultDownloadDialogMargin)
#define KV_WEBVIEW10_SLOTS(X)         \
  X(add_BasicAuthenticationRequested) \
  X(remove_BasicAuthenticationRequested)
#define KV_WEBVIEW11_SLOTS(X)             \
  X(CallDevToolsProtocolMethodForSession) \
  X(add_ContextMenuRequested)             \
  X(remove_ContextMenuRequested)
#define KV_WEBVIEW12_SLOTS(X)    \
  X(add_StatusBarTextChanged)    \
  X(remove_StatusBarTextChanged) \
  X(get_StatusBarText)
#define KV_WEBVIEW14_SLOTS(X)              \
  X(add_ServerCertificateErrorDetected)    \
  X(remove_ServerCertificateErrorDetected) \
  X(ClearServerCertificateErrorActions)
#define KV_WEBVIEW15_SLOTS(X) \
  X(add_FaviconChanged)       \
  X(remove_FaviconChanged)    \
  X(get_FaviconUri)           \
  X(GetFavicon)
#define KV_WEBVIEW16_SLOTS(X) \
  X(Print)                    \
  X(ShowPrintUI)              \
  X(PrintToPdfStream)
#define KV_WEBVIEW17_SLOTS(X) X(PostSharedBufferToScript)
#define KV_WEBVIEW18_SLOTS(X)       \
  X(add_LaunchingExternalUriScheme) \
  X(remove_LaunchingExternalUriScheme)
#define KV_WEBVIEW19_SLOTS(X)   \
  X(get_MemoryUsageTargetLevel) \
  X(put_MemoryUsageTargetLevel)
#define KV_WEBVIEW20_SLOTS(X) X(get_FrameId)
#define KV_WEBVIEW21_SLOTS(X) X(ExecuteScriptWithResult)
// clang-format on

struct ICoreWebView2_2 : ICoreWebView2 {
  // Seven entries, slots 61 to 67.
  KV_WEBVIEW2_SLOTS(KV_SLOT)
};
struct ICoreWebView2_3 : ICoreWebView2_2 {
  // Five entries, slots 68 to 72.
  KV_WEBVIEW3_SLOTS(KV_SLOT)
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
  // The list covers just the first two entries of this version, slots 73 and 74. The download
  // event that follows is written out in slots 75 and 76, so adding it to the list as well would
  // count it twice.
  KV_WEBVIEW4_SLOTS(KV_SLOT)
  KV_METHOD(add_DownloadStarting)
  (ICoreWebView2DownloadStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  KV_METHOD(remove_DownloadStarting)(EventRegistrationToken token) = 0;
};
KV_IID(ICoreWebView2_4, "20d02d59-6df2-42dc-bd06-f98a694b1302")

struct ICoreWebView2_5 : ICoreWebView2_4 {
  // Versions 5 to 12 hold 2, 1, 1, 7, 9, 2, 3 and 3 entries, 28 in all, and so run from slot 77 to
  // slot 104.
  KV_WEBVIEW5_SLOTS(KV_SLOT)
};
struct ICoreWebView2_6 : ICoreWebView2_5 {
  KV_WEBVIEW6_SLOTS(KV_SLOT)
};
struct ICoreWebView2_7 : ICoreWebView2_6 {
  KV_WEBVIEW7_SLOTS(KV_SLOT)
};
struct ICoreWebView2_8 : ICoreWebView2_7 {
  KV_WEBVIEW8_SLOTS(KV_SLOT)
};
struct ICoreWebView2_9 : ICoreWebView2_8 {
  // Nine entries, slots 88 to 96, the longest list in the chain and the easiest to miscount.
  KV_WEBVIEW9_SLOTS(KV_SLOT)
};
struct ICoreWebView2_10 : ICoreWebView2_9 {
  KV_WEBVIEW10_SLOTS(KV_SLOT)
};
struct ICoreWebView2_11 : ICoreWebView2_10 {
  KV_WEBVIEW11_SLOTS(KV_SLOT)
};
struct ICoreWebView2_12 : ICoreWebView2_11 {
  KV_WEBVIEW12_SLOTS(KV_SLOT)
};

struct ICoreWebView2_13 : ICoreWebView2_12 {
  // Slot 105. This is the whole of version 13, so there is no placeholder list for it. The caller
  // owns the returned reference.
  KV_METHOD(get_Profile)(ICoreWebView2Profile** value) = 0;
};
KV_IID(ICoreWebView2_13, "f75f09a8-667e-4983-88d6-c8773f315e84")

struct ICoreWebView2_14 : ICoreWebView2_13 {
  // Versions 14 to 21 hold 3, 4, 3, 1, 2, 2, 1 and 1 entries, 17 in all, from slot 106 to slot
  // 122.
  KV_WEBVIEW14_SLOTS(KV_SLOT)
};
struct ICoreWebView2_15 : ICoreWebView2_14 {
  KV_WEBVIEW15_SLOTS(KV_SLOT)
};
struct ICoreWebView2_16 : ICoreWebView2_15 {
  KV_WEBVIEW16_SLOTS(KV_SLOT)
};
struct ICoreWebView2_17 : ICoreWebView2_16 {
  KV_WEBVIEW17_SLOTS(KV_SLOT)
};
struct ICoreWebView2_18 : ICoreWebView2_17 {
  KV_WEBVIEW18_SLOTS(KV_SLOT)
};
struct ICoreWebView2_19 : ICoreWebView2_18 {
  KV_WEBVIEW19_SLOTS(KV_SLOT)
};
struct ICoreWebView2_20 : ICoreWebView2_19 {
  KV_WEBVIEW20_SLOTS(KV_SLOT)
};
struct ICoreWebView2_21 : ICoreWebView2_20 {
  KV_WEBVIEW21_SLOTS(KV_SLOT)
};

// UNCERTAIN: the slot of this version's methods rests on the method counts of versions 2 to 21
// above; each count is recalled, and one miscount would shift them.
struct ICoreWebView2_22 : ICoreWebView2_21 {
  // Slot 123 by the counts above. It differs from the first version's filter in its third
  // argument, which states whether requests from documents, shared workers or service workers are
  // meant.
  KV_METHOD(AddWebResourceRequestedFilterWithRequestSourceKinds)
  (LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
   COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
  // Slot 124. All three values together identify the filter, so remove it with the same source
  // kinds it was added with.
  KV_METHOD(RemoveWebResourceRequestedFilterWithRequestSourceKinds)
  (LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
   COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
};
// Published in the runtime's interface reference.
KV_IID(ICoreWebView2_22, "db75dfc7-a857-4632-a398-6969dde26c0a")

// ---- Event arguments and request objects --------------------------------------------------

struct ICoreWebView2Deferral : IUnknown {
  // Tells the runtime that a postponed answer is ready. Each deferral taken has to be completed on
  // every path, error paths included, or the operation it belongs to stays pending.
  KV_METHOD(Complete)() = 0;
};
KV_IID(ICoreWebView2Deferral, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0")

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  KV_METHOD(get_Uri)(LPWSTR* uri) = 0;
  KV_METHOD(get_IsUserInitiated)(BOOL* value) = 0;
  // A redirect raises the event again with the new address, so a check made on the first address
  // does not cover the place where the navigation ends.
  KV_METHOD(get_IsRedirected)(BOOL* value) = 0;
  KV_METHOD(get_RequestHeaders)(ICoreWebView2HttpRequestHeaders** headers) = 0;
  KV_METHOD(get_Cancel)(BOOL* cancel) = 0;
  // Leaving this alone lets the navigation go ahead, so a policy that wants to refuse on failure
  // must call it with TRUE when it cannot read the address.
  KV_METHOD(put_Cancel)(BOOL cancel) = 0;
  KV_METHOD(get_NavigationId)(UINT64* navigationId) = 0;
};
KV_IID(ICoreWebView2NavigationStartingEventArgs, "5b495469-e119-438a-9b18-7604f25f2e49")

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  KV_METHOD(get_Uri)(LPWSTR* uri) = 0;
  // The setter comes before the getter for this property and the next, the reverse of the other
  // interfaces. Sorting them into the usual order would swap slots 4 and 5, and 6 and 7.
  KV_METHOD(put_NewWindow)(ICoreWebView2* newWindow) = 0;
  KV_METHOD(get_NewWindow)(ICoreWebView2** newWindow) = 0;
  // Setting it without supplying a new window means the request is dealt with and no window opens.
  // If it is left unset, the runtime opens a window of its own.
  KV_METHOD(put_Handled)(BOOL handled) = 0;
  KV_METHOD(get_Handled)(BOOL* handled) = 0;
  KV_METHOD(get_IsUserInitiated)(BOOL* value) = 0;
  KV_METHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
  KV_SLOT(get_WindowFeatures)
};
KV_IID(ICoreWebView2NewWindowRequestedEventArgs, "34acb11c-fc37-4418-9132-f9c21d1eafb9")

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  // Holds slot 3, so the cancel pair that follows is in slots 4 and 5.
  KV_SLOT(get_DownloadOperation)
  KV_METHOD(get_Cancel)(BOOL* cancel) = 0;
  // Stops the download itself. Handled, further down, merely hides the runtime's own download
  // display, so setting that one alone lets the file be saved.
  KV_METHOD(put_Cancel)(BOOL cancel) = 0;
  KV_METHOD(get_ResultFilePath)(LPWSTR* resultFilePath) = 0;
  KV_METHOD(put_ResultFilePath)(LPCWSTR resultFilePath) = 0;
  KV_METHOD(get_Handled)(BOOL* handled) = 0;
  KV_METHOD(put_Handled)(BOOL handled) = 0;
  KV_METHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
};
KV_IID(ICoreWebView2DownloadStartingEventArgs, "e99bbe21-43e9-4544-a732-282764eafa60")

struct ICoreWebView2HttpRequestHeaders : IUnknown {
  // The order differs from the response headers below: here GetHeader is in slot 3 and Contains in
  // slot 5, there GetHeader is in slot 5 and Contains in slot 4. The two declarations cannot be
  // copied from each other.
  KV_METHOD(GetHeader)(LPCWSTR name, LPWSTR* value) = 0;
  KV_SLOT(GetHeaders)
  KV_METHOD(Contains)(LPCWSTR name, BOOL* contains) = 0;
  KV_METHOD(SetHeader)(LPCWSTR name, LPCWSTR value) = 0;
  KV_METHOD(RemoveHeader)(LPCWSTR name) = 0;
  KV_SLOT(GetIterator)
};
KV_IID(ICoreWebView2HttpRequestHeaders, "e86cac0e-5523-465c-b536-8fb9fc8c8c60")

struct ICoreWebView2HttpResponseHeaders : IUnknown {
  // Adds a header next to an existing one of the same name, where SetHeader on a request replaces
  // it. This interface has no method to remove one.
  KV_METHOD(AppendHeader)(LPCWSTR name, LPCWSTR value) = 0;
  KV_METHOD(Contains)(LPCWSTR name, BOOL* contains) = 0;
  KV_METHOD(GetHeader)(LPCWSTR name, LPWSTR* value) = 0;
  KV_SLOT(GetHeaders)
  KV_SLOT(GetIterator)
};
KV_IID(ICoreWebView2HttpResponseHeaders, "03c5ff5a-9b45-4a88-881c-89a9f328619c")

struct ICoreWebView2WebResourceRequest : IUnknown {
  KV_METHOD(get_Uri)(LPWSTR* uri) = 0;
  KV_METHOD(put_Uri)(LPCWSTR uri) = 0;
  KV_METHOD(get_Method)(LPWSTR* method) = 0;
  KV_METHOD(put_Method)(LPCWSTR method) = 0;
  // The stream comes with a reference for the caller. Reading moves its position, so a second
  // reader has to seek back to the start.
  KV_METHOD(get_Content)(IStream** content) = 0;
  KV_METHOD(put_Content)(IStream* content) = 0;
  KV_METHOD(get_Headers)(ICoreWebView2HttpRequestHeaders** headers) = 0;
};
KV_IID(ICoreWebView2WebResourceRequest, "97055cd4-512c-4264-8b5f-e3f446cea6a5")

struct ICoreWebView2WebResourceResponse : IUnknown {
  KV_METHOD(get_Content)(IStream** content) = 0;
  KV_METHOD(put_Content)(IStream* content) = 0;
  KV_METHOD(get_Headers)(ICoreWebView2HttpResponseHeaders** headers) = 0;
  // An int, as in CreateWebResourceResponse, and returned through a pointer; the HRESULT tells
  // only whether the call worked, not what the status is.
  KV_METHOD(get_StatusCode)(int* statusCode) = 0;
  KV_METHOD(put_StatusCode)(int statusCode) = 0;
  KV_METHOD(get_ReasonPhrase)(LPWSTR* reasonPhrase) = 0;
  KV_METHOD(put_ReasonPhrase)(LPCWSTR reasonPhrase) = 0;
};
KV_IID(ICoreWebView2WebResourceResponse, "aafcc94f-fa27-48fd-97df-830ef75aaec9")

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  KV_METHOD(get_Request)(ICoreWebView2WebResourceRequest** request) = 0;
  KV_METHOD(get_Response)(ICoreWebView2WebResourceResponse** response) = 0;
  // Supplying a response answers the request in place of the network. If none is set, the request
  // goes on as usual.
  KV_METHOD(put_Response)(ICoreWebView2WebResourceResponse* response) = 0;
  // Lets the response be set after Invoke has returned, for example when the content is produced
  // elsewhere. Set the response first, and then complete the deferral.
  KV_METHOD(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
  KV_METHOD(get_ResourceContext)(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};
KV_IID(ICoreWebView2WebResourceRequestedEventArgs, "453e667f-12c7-49d4-be6d-ddbe7956f57a")

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // The address of the document that posted the message. It has to be read per message, since the
  // view may have navigated since the last one.
  KV_METHOD(get_Source)(LPWSTR* source) = 0;
  // Works for whatever kind of value the page posts. If the page posts the string hi, the result
  // here includes the quotation marks, "hi".
  KV_METHOD(get_WebMessageAsJson)(LPWSTR* webMessageAsJson) = 0;
  // Fails if the page posted something other than a string, so its HRESULT must be checked before
  // the pointer is used. For the string hi it yields the two characters without quotation marks;
  // for an object, use the JSON form.
  KV_METHOD(TryGetWebMessageAsString)(LPWSTR* webMessageAsString) = 0;
};
KV_IID(ICoreWebView2WebMessageReceivedEventArgs, "0f99a40c-e962-4207-9e92-e3d542eff849")
