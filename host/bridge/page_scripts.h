#pragma once
// The page scripts that every top-level document receives, assembled from the embedded files
// under host/scripts/.

#include <string>
#include <string_view>
#include <vector>

#include "bridge.h"
#include "commands.h"
#include "result.h"

namespace korvinel::bridge {

struct PageScriptOptions {
  std::string_view key;
  UrlForm form = UrlForm::PrivateScheme;
  std::string_view windowLabel = "main";
  std::string_view webviewLabel = "main";
};

// The scripts in the order the page receives them: marker and namespace, transport (with the
// key), labels, core bundle, then the init script of each built-in group in registry order.
// Each is a complete script; each also returns at once outside the top-level document.
Result<std::vector<std::string>> pageScripts(const CommandRegistry& commands,
                                             const PageScriptOptions& options);

}  // namespace korvinel::bridge
