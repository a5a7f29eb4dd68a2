#pragma once
// Reading the executable's icon resource 32512 into RGBA pixels, and turning pixels back into
// an icon handle for the window.

#include <windows.h>

#include "../../result.h"
#include "../../window_icon.h"
#include "handles.h"

namespace korvinel::win32 {

inline constexpr WORD kAppIconId = 32512;

// The system's large-icon side: the metric, or 32 when the system reports less than 1.
int largeIconSide(int metric);

// Icon group 32512 of the module at exactly width x height. Every failure is an error that
// says what failed; the caller decides whether it matters.
Result<WindowIcon> readIconResource(HMODULE module, int width, int height);

// An icon handle with these pixels, its mask set where alpha is 0.
UniqueIcon createIconFromPixels(const WindowIcon& icon);

}  // namespace korvinel::win32
