/*
 * Receives OLE drag-and-drop calls, extracts the file paths from the dragged data and passes them
 * to a handler as events. DragEnter decides whether the drag carries files, and m_accepting holds
 * that answer for the DragOver and DragLeave calls that follow. Drop reads the paths afresh from
 * its own data object and ends the drag.
 */
#include "drop_target.h"

#include <shellapi.h>

#include <utility>

#include "com_object.h"

namespace korvinel::webview2 {

namespace {

FORMATETC fileDropFormat() {
  return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

class DropTarget final : public ComObject<IDropTarget> {
 public:
  DropTarget(HWND reference, DragDropHandler handler)
      : m_reference(reference), m_handler(std::move(handler)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point,
                                      DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    std::vector<std::wstring> paths = droppedPaths(data);
    m_accepting = !paths.empty();
    *effect = m_accepting ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    // Runs after m_accepting is set because the paths are moved away here; testing them afterwards
    // would find an empty list.
    if (m_accepting) report({DragDropEvent::Kind::Enter, std::move(paths), clientPoint(point)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
    // DragOver gets no data object, so the effect rests on what DragEnter found.
    if (!effect) return E_INVALIDARG;
    *effect = m_accepting ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (m_accepting) report({DragDropEvent::Kind::Over, {}, clientPoint(point)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    if (m_accepting) report({DragDropEvent::Kind::Leave, {}, {}});
    m_accepting = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    std::vector<std::wstring> paths = droppedPaths(data);
    *effect = paths.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    if (!paths.empty()) report({DragDropEvent::Kind::Drop, std::move(paths), clientPoint(point)});
    // OLE calls Drop instead of DragLeave at the end of a drag, so the state is reset here as
    // well.
    m_accepting = false;
    return S_OK;
  }

 private:
  // OLE gives screen coordinates. With the client area's corner at (100, 50), a pointer at (130,
  // 90) becomes (30, 40); points left of or above the corner turn negative.
  POINT clientPoint(POINTL screen) const {
    POINT point{screen.x, screen.y};
    ScreenToClient(m_reference, &point);
    return point;
  }
  void report(const DragDropEvent& event) {
    if (m_handler) m_handler(event);
  }

  HWND m_reference;
  DragDropHandler m_handler;
  bool m_accepting = false;
};

}  // namespace

IDropTarget* makeDropTarget(HWND reference, DragDropHandler handler) {
  return new DropTarget(reference, std::move(handler));
}

std::vector<std::wstring> droppedPaths(IDataObject* data) {
  std::vector<std::wstring> paths;
  if (!data) return paths;
  FORMATETC format = fileDropFormat();
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return paths;
  if (medium.tymed == TYMED_HGLOBAL) {
    if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
      // The index 0xFFFFFFFF asks for the number of files instead of a name.
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length, L'\0');
        // The length leaves out the terminator, so the call is given room for one more; that zero
        // lands on the string's own terminator.
        DragQueryFileW(drop, i, path.data(), length + 1);
        if (!path.empty()) paths.push_back(std::move(path));
      }
      GlobalUnlock(medium.hGlobal);
    }
  }
  // The medium belongs to the receiver after a successful GetData, so it is released whatever its
  // type, and only after the unlock.
  ReleaseStgMedium(&medium);
  return paths;
}

}  // namespace korvinel::webview2
