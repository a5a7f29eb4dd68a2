#pragma once
// The web view runtime's loader, built in: finds the installed runtime (or the fixed-version
// folder an administrator names) through the environment variables, the policies and the
// runtime's installation records, loads its DLL by full path and starts it. No loader DLL is
// looked for or needed. The decisions are portable (host/runtime_search.h); this is the
// registry, file and DLL access around them.

#include <windows.h>

#include <string>

#include "../../../result.h"
#include "webview2_api.h"

namespace korvinel::webview2 {

// The profile folder that environment creation hands the runtime, resolved here once from the
// program's own choice: an environment variable or a policy that names one wins. Always a full
// path: a relative one is taken from the program's
// folder, as the runtime reads it. When there is none, or it names a path relative to a drive's
// current folder, the error says so (with the program's own failure, if any).
Result<std::wstring> userDataFolder(const Result<std::wstring>& own);

// Starts the runtime for the profile folder, as userDataFolder gave it (a full path; anything
// else is refused with E_INVALIDARG, as the runtime would put it beside the program), with the
// options, whose channel choice the search follows. The completion is called on this thread,
// inside the call or later from its message loop; when no runtime is found the error is returned
// and the completion is never called. The runtime's DLL is loaded by the first call that finds
// one and kept for the later calls of the run while it is in use, so that attempts after a
// runtime update do not load a second one.
HRESULT createEnvironmentWithOptions(
    const std::wstring& profileFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);

// The start-up probe: whether environment creation would find a runtime (the version it would
// use is not needed).
bool probeWebViewRuntime();

}  // namespace korvinel::webview2
