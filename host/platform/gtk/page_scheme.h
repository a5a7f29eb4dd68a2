#pragma once
// Serves the local origin (kPageScheme + "://localhost") from the page store.

#include <webkit/webkit.h>

#include <memory>

#include "../../page_store.h"

namespace korvinel::gtk {

// Registers the page scheme on the context. The store is shared with the answers still being
// prepared on worker threads, so it lives until the last of them is done. An exception on such
// a thread (out of memory, in practice) answers its request with 500 and one report line; the
// program goes on.
void registerPageScheme(WebKitWebContext* context, std::shared_ptr<const PageStore> store);

}  // namespace korvinel::gtk
