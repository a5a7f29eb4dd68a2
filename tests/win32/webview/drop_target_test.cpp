// The host's drop target: files show the copy effect and are reported with their paths; a
// drag without files is ignored. Built for Windows and run under Wine.

#include <ole2.h>
#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/check.h"
#include "platform/win32/webview2/com_object.h"
#include "platform/win32/webview2/drop_target.h"

using korvinel::webview2::DragDropEvent;
using Microsoft::WRL::ComPtr;

namespace {

// Plays the part of OLE against the drop target that makeDropTarget returns, checking the effect
// written back by each call and the events its callback records. Data is the dragged object and
// Case one row of input with its expected result. For each row main calls enter, over and drop in
// that order on a new target, so no drag state passes between rows. A last part enters and leaves
// twice over on one target, where the second leave depends on the state the first one left behind.
void expect(bool condition, const char* what) { korvinel::tests::check(condition, what); }

// A data object that offers one format: CF_HDROP with the given paths, or CF_UNICODETEXT.
class Data final : public korvinel::webview2::ComObject<IDataObject> {
 public:
  Data(std::vector<std::wstring> paths, bool files) : m_paths(std::move(paths)), m_files(files) {}

  // Packs the paths as a list in which each string ends in a null and one more null closes the
  // list. The two-file case needs 14 + 16 + 1 = 31 characters, so 62 bytes after the DROPFILES
  // header.
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    std::wstring list;
    for (const std::wstring& path : m_paths) list += path + L'\0';
    list += L'\0';
    const SIZE_T bytes =
        m_files ? sizeof(DROPFILES) + list.size() * sizeof(wchar_t) : list.size() * sizeof(wchar_t);
    // Zeroed memory leaves the header's drop point and its non-client flag at zero, since only
    // pFiles and fWide are set below.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* base = static_cast<char*>(GlobalLock(memory));
    if (m_files) {
      auto* header = reinterpret_cast<DROPFILES*>(base);
      // pFiles is the byte offset from the start of the block to the first path, so it has to
      // match where memcpy puts the list.
      header->pFiles = sizeof(DROPFILES);
      header->fWide = TRUE;
      std::memcpy(base + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    } else {
      std::memcpy(base, list.data(), list.size() * sizeof(wchar_t));
    }
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    // A null pUnkForRelease hands the block to the receiver, whose ReleaseStgMedium then frees it.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    const CLIPFORMAT offered = m_files ? CF_HDROP : CF_UNICODETEXT;
    // tymed is a bit mask of the media the caller accepts, so the test is for the bit and not for
    // equality.
    return format && format->cfFormat == offered && (format->tymed & TYMED_HGLOBAL)
               ? S_OK
               : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  std::vector<std::wstring> m_paths;
  bool m_files;
};

struct Case {
  const char* name;
  std::vector<std::wstring> paths;
  bool files;
  DWORD effect;
  size_t events;  // enter, over, drop when accepted
};

}  // namespace

int main() {
  const Case cases[] = {
      {"two files", {L"C:\\data\\a.txt", L"C:\\data\\b c.png"}, true, DROPEFFECT_COPY, 3},
      {"one file with non-ASCII name", {L"C:\\d\\\u00e9t\u00e9.txt"}, true, DROPEFFECT_COPY, 3},
      {"text, no files", {L"just text"}, false, DROPEFFECT_NONE, 0},
  };
  for (const Case& c : cases) {
    std::vector<DragDropEvent> events;
    ComPtr<IDropTarget> target;
    // Attach takes over the reference it is given without adding another, so ComPtr's release
    // balances it.
    target.Attach(korvinel::webview2::makeDropTarget(
        nullptr, [&events](const DragDropEvent& event) { events.push_back(event); }));
    ComPtr<IDataObject> data;
    data.Attach(new Data(c.paths, c.files));

    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    target->DragEnter(data.Get(), MK_LBUTTON, POINTL{10, 20}, &effect);
    expect(effect == c.effect, c.name);
    // The effect is both input and output, so the allowed set is restored before each call.
    // DragOver gets no data object; its answer has to come from what DragEnter found.
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target->DragOver(MK_LBUTTON, POINTL{11, 21}, &effect);
    expect(effect == c.effect, c.name);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target->Drop(data.Get(), 0, POINTL{12, 22}, &effect);
    expect(effect == c.effect, c.name);

    expect(events.size() == c.events, c.name);
    if (c.events == 3) {
      expect(events[0].kind == DragDropEvent::Kind::Enter && events[0].paths == c.paths, c.name);
      expect(events[1].kind == DragDropEvent::Kind::Over && events[1].position.x == 11, c.name);
      expect(events[2].kind == DragDropEvent::Kind::Drop && events[2].paths == c.paths, c.name);
    }
  }

  // Leaving after entering with files is reported; leaving after a drag without files is not.
  std::vector<DragDropEvent> events;
  ComPtr<IDropTarget> target;
  target.Attach(korvinel::webview2::makeDropTarget(
      nullptr, [&events](const DragDropEvent& event) { events.push_back(event); }));
  ComPtr<IDataObject> files;
  files.Attach(new Data({L"C:\\x.txt"}, true));
  DWORD effect = DROPEFFECT_COPY;
  target->DragEnter(files.Get(), 0, POINTL{0, 0}, &effect);
  target->DragLeave();
  expect(events.size() == 2 && events[1].kind == DragDropEvent::Kind::Leave, "leave after files");
  // The first leave ended the drag, so this one must add nothing to the two events already
  // recorded.
  target->DragLeave();
  expect(events.size() == 2, "leave without a drag");

  return korvinel::tests::verdict();
}
