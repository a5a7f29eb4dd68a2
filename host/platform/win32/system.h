#pragma once
// Small Win32 helpers shared by the backend files: text conversion, the system's error text,
// functions looked up at run time, and the Windows build number.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "wide_text.h"

namespace korvinel::win32 {

// The system's own message for an error code, without its line break; empty when it has none.
std::string systemMessage(DWORD code);

// The system's own message for an error code, as "<text> (os error <code>)".
std::string systemErrorText(DWORD code);

// The system's own message for a COM result, or "unknown error 0x...".
std::string runtimeErrorText(HRESULT result);

// A function of a system DLL, or null when the DLL or the function is missing. The DLL is
// taken from the system folder only, never from the executable's folder or the current one,
// and stays loaded for the rest of the process.
FARPROC systemProc(const wchar_t* dll, const char* name);

template <typename Function>
Function systemFunction(const wchar_t* dll, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(systemProc(dll, name)));
}

// The real build number from RtlGetVersion, which, unlike GetVersionEx, does not depend on
// the executable's compatibility manifest. 0 when it cannot be read.
std::uint32_t windowsBuild();

// The first build that offers dark menus and dark title bars.
inline constexpr std::uint32_t kFirstDarkModeBuild = 17763;

}  // namespace korvinel::win32
