// Assembles the scripts that every top-level document receives, from the embedded files.

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "embedded_scripts.h"
#include "page_scripts.h"

namespace korvinel::bridge {

namespace {

struct Placeholder {
  std::string_view name;  // written in the script as "@name@", quotes included
  std::string_view value;
};

// Each placeholder, quotes included, becomes a JSON string literal, so no value can end the
// string early whatever it holds; ASCII-only output keeps line separators out of the text.
Result<std::string> fill(std::string_view fileName, std::string text,
                         std::initializer_list<Placeholder> placeholders) {
  for (const Placeholder& placeholder : placeholders) {
    const std::string token = "\"@" + std::string(placeholder.name) + "@\"";
    const std::string literal = nlohmann::json(std::string(placeholder.value)).dump(-1, ' ', true);
    std::size_t at = text.find(token);
    if (at == std::string::npos) {
      return Error{"page script " + std::string(fileName) + " lacks its placeholder " + token};
    }
    for (; at != std::string::npos; at = text.find(token, at + literal.size())) {
      text.replace(at, token.size(), literal);
    }
  }
  return text;
}

Result<std::string> load(std::string_view fileName) {
  auto text = embeddedScript(fileName);
  if (!text) return Error{"page script " + std::string(fileName) + " is not embedded"};
  return std::move(*text);
}

}  // namespace

Result<std::vector<std::string>> pageScripts(const CommandRegistry& commands,
                                             const PageScriptOptions& options) {
  std::vector<std::string> scripts;
  auto add = [&](std::string_view fileName,
                 std::initializer_list<Placeholder> placeholders) -> Result<void> {
    auto text = load(fileName);
    if (!text) return text.failure();
    auto filled = fill(fileName, std::move(text).value(), placeholders);
    if (!filled) return filled.failure();
    scripts.push_back(std::move(filled).value());
    return {};
  };

  // The same three forms as privateOrigin, spelt for the transport script.
  const std::string_view form = options.form == UrlForm::PrivateScheme   ? "scheme"
                                : options.form == UrlForm::HttpLocalhost ? "http"
                                                                         : "https";
  Result<void> steps[] = {
      add("marker.js", {}),
      add("transport.js", {{"bridge-key", options.key},
                           {"url-form", form},
                           {"endpoint-scheme", kEndpointScheme},
                           {"file-scheme", kFileScheme},
                           {"key-header", kKeyHeader}}),
      add("labels.js",
          {{"window-label", options.windowLabel}, {"webview-label", options.webviewLabel}}),
      add("core.js", {}),
  };
  for (const Result<void>& step : steps) {
    if (!step) return step.failure();
  }
  for (const CommandGroup& group : commands.groups()) {
    if (group.initScript.empty()) continue;
    if (auto added = add(group.initScript, {}); !added) return added.failure();
  }
  return scripts;
}

}  // namespace korvinel::bridge
