#pragma once
// The web view's history as the backend reads it.

#include <webkit/webkit.h>

#include <string>

namespace korvinel::gtk {

// The address of the history's current entry, the page on the screen (and the one a new
// navigation leaves); empty without one.
inline std::string currentEntryUri(WebKitWebView* webView) {
  WebKitBackForwardListItem* current =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(webView));
  const char* uri = current ? webkit_back_forward_list_item_get_uri(current) : nullptr;
  return uri ? uri : std::string();
}

}  // namespace korvinel::gtk
