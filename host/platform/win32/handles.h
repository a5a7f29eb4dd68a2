#pragma once
// Owners for the Win32 handles the backend holds. Each frees its handle exactly once, on every
// path, so no function here ends with a hand-written chain of DestroyIcon/DeleteObject calls.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace korvinel::win32 {

namespace detail {

struct WindowDestroyer {
  void operator()(HWND window) const { DestroyWindow(window); }
};
struct IconDestroyer {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct MemoryDcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
struct KernelHandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

}  // namespace detail

template <typename Handle, typename Deleter>
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<Handle>, Deleter>;

// A window that has not yet been handed to the system's own close path. Release it once the
// window is up: from then on the user's close destroys it.
using UniqueWindow = UniqueHandle<HWND, detail::WindowDestroyer>;
using UniqueIcon = UniqueHandle<HICON, detail::IconDestroyer>;
using UniqueBitmap = UniqueHandle<HBITMAP, detail::GdiObjectDeleter>;
using UniqueMemoryDc = UniqueHandle<HDC, detail::MemoryDcDeleter>;
using UniqueKernelHandle = UniqueHandle<HANDLE, detail::KernelHandleCloser>;

// The screen's device context, borrowed with GetDC and given back with ReleaseDC.
class ScreenDc {
 public:
  ScreenDc() : m_dc(GetDC(nullptr)) {}
  ~ScreenDc() {
    if (m_dc) ReleaseDC(nullptr, m_dc);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;

  HDC get() const { return m_dc; }
  explicit operator bool() const { return m_dc != nullptr; }

 private:
  HDC m_dc;
};

}  // namespace korvinel::win32
