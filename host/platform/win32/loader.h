#pragma once
// The web view runtime's loader, built in: finds the installed runtime (or the fixed-version
// folder an administrator names) through the environment variables, the policies and the
// runtime's installation records, loads its DLL by full path and starts it. No loader DLL is
// looked for or needed. The decisions are portable (host/runtime_search.h); this is the
// registry, file and DLL access around them.

#include <windows.h>

#include <string>

#include "../../result.h"

// The runtime's COM interfaces are declared by the web view layer; the loader passes them
// through and reads the channel choice from the options.
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace korvinel::win32 {

// The version of the runtime that environment creation would use: "<version>" for the stable
// runtime, "<version> <Channel>" for a preview channel, in task memory for the caller to free
// with CoTaskMemFree. No runtime: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), and *version is
// null. `browserFolder` may be null; the environment and the policies may override it.
HRESULT getAvailableBrowserVersionString(PCWSTR browserFolder, LPWSTR* version);

// The profile folder that environment creation hands the runtime, given the program's own
// choice: an environment variable or a policy that names one wins, as in
// createEnvironmentWithOptions. Always a full path: a relative one is taken from the program's
// folder, as the runtime reads it. When there is none, or it names a path relative to a drive's
// current folder, the error says so (with the program's own failure, if any).
Result<std::wstring> userDataFolder(const Result<std::wstring>& own);

// Starts the runtime for the profile folder with the options. The completion is called on
// this thread, inside the call or later from its message loop; when no runtime is found the
// error is returned and the completion is never called. A profile folder that is missing, or
// relative to a drive's current folder, after the variable and the policy, is refused with
// E_INVALIDARG: the runtime would put it beside the program. The runtime's DLL is loaded by the
// first call that finds one and kept for the later calls of the run while it is in use, so that
// attempts after a runtime update do not load a second one.
HRESULT createEnvironmentWithOptions(
    PCWSTR browserFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);

// The start-up probe: true when a runtime is available with no browser folder given.
bool probeWebViewRuntime();

}  // namespace korvinel::win32
