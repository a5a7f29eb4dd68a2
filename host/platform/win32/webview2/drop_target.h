#pragma once
// The host's own drop target on the web view's windows: files dragged from outside show the
// copy effect and are reported as the window's drag-and-drop events; nothing reaches the page.
// A drag that carries no file paths is ignored.

#include <ole2.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace korvinel::webview2 {

struct DragDropEvent {
  enum class Kind { Enter, Over, Leave, Drop };
  Kind kind = Kind::Enter;
  std::vector<std::wstring> paths;  // Enter and Drop
  POINT position{};                 // client coordinates of the reference window; Enter, Over, Drop
};

using DragDropHandler = std::function<void(const DragDropEvent&)>;

// Returns a new drop target with one reference. Positions are given relative to the client
// area of `reference` (the web view container).
IDropTarget* makeDropTarget(HWND reference, DragDropHandler handler);

// The file paths a data object carries as CF_HDROP; empty when it carries none.
std::vector<std::wstring> droppedPaths(IDataObject* data);

}  // namespace korvinel::webview2
