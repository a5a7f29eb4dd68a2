// The endpoint on the bridge's private scheme: one request in, one complete response out.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "ascii.h"
#include "bridge.h"
#include "endpoint.h"
#include "url.h"

namespace korvinel::bridge {

namespace {

// Deep enough for any real argument list, shallow enough that no parser recursion or
// destructor chain can exhaust a 1 MiB thread stack.
constexpr std::size_t kMaxJsonDepth = 128;

Response textResponse(int status, std::string_view text) {
  return korvinel::textResponse(status, text, kAnswerReaders);
}

Response jsonResponse(std::string_view json) {
  return korvinel::textResponse(200, json, kAnswerReaders, "application/json");
}

// Compares in time that depends only on the length, so the answer's timing tells a page
// nothing about how much of a guessed key was right.
bool sameKey(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // Differences pile up and are looked at only after the last byte; returning at the first
    // mismatch would reveal its position.
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

// The first matching header wins when a name is repeated. The result points into the request's own
// data, so it must not outlive it.
std::optional<std::string_view> headerValue(std::span<const HeaderLine> headers,
                                            std::string_view name) {
  for (const HeaderLine& header : headers) {
    if (equalsIgnoringAsciiCase(header.name, name)) return header.value;
  }
  return std::nullopt;
}

// The command is the URL's path without its leading "/", percent-decoded; nothing when an
// escape is malformed.
std::optional<std::string> commandFromUrl(std::string_view url) {
  std::string_view rest = url;
  if (const auto separator = rest.find("://"); separator != std::string_view::npos) {
    rest = rest.substr(separator + 3);
    const auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  // Cut before decoding, so that an escaped "?" or "#" stays part of the name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return percentDecode(rest, BadEscape::Refuse);
}

// Nesting depth of JSON text, counting brackets outside strings.
bool nestingWithin(std::string_view json, std::size_t limit) {
  // With a limit of 128, the 128th open bracket passes and the 129th fails. Mismatched brackets
  // are not noticed here; the JSON check that follows in call() refuses them.
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : json) {
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and a bracket behind it is not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> readRequestBody(
    const std::function<std::size_t(std::span<std::uint8_t>)>& readSome) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<std::uint8_t> body;
  // Sixteen full chunks make exactly kMaxBodyBytes, and the loop still reads once more: only that
  // read tells a body that just fits from one that is too large.
  while (body.size() <= kMaxBodyBytes) {
    const std::size_t start = body.size();
    body.resize(start + kChunk);
    // Capped at the room that was offered, so that the resize below cannot count bytes beyond the
    // chunk.
    const std::size_t read = std::min(readSome(std::span(body).subspan(start)), kChunk);
    body.resize(start + read);
    if (read == 0) break;
  }
  // The last chunk may overshoot by up to 64 KiB; one extra byte is enough for call() to answer
  // 413.
  if (body.size() > kMaxBodyBytes + 1) body.resize(kMaxBodyBytes + 1);
  return body;
}

// The registry is held by reference and must outlive the endpoint. The permission check gets the
// same registry, which call() relies on when it looks up an allowed command.
Endpoint::Endpoint(const CommandRegistry& commands, const PermissionGrant& grant, std::string key,
                   std::string localOrigin, std::vector<std::string> privateSchemes)
    : m_commands(commands),
      m_key(std::move(key)),
      m_permissions{commands, grant, std::move(localOrigin), std::move(privateSchemes)} {}

Endpoint::Endpoint(const CommandRegistry& commands, const PermissionGrant& grant, std::string key,
                   UrlForm form)
    : Endpoint(commands, grant, std::move(key), localOrigin(form),
               {std::string(kPageScheme), std::string(kEndpointScheme)}) {}

Response Endpoint::handle(const EndpointRequest& request) const {
  try {
    if (request.method == "OPTIONS") {
      // Browsers send a preflight without the custom key header, so it has to be answered before
      // any key check. Leaving the key header out of the allowed list would make them block the
      // real POST.
      Response preflight{200, {}, {}};
      preflight.headers = {
          {std::string(kAllowOriginHeader), std::string(kAnswerReaders)},
          {"Access-Control-Allow-Methods", "POST, OPTIONS"},
          {"Access-Control-Allow-Headers", "Content-Type, " + std::string(kKeyHeader)}};
      return preflight;
    }
    if (request.method != "POST") {
      Response refused = textResponse(405, "only POST and OPTIONS are allowed");
      refused.headers.push_back({"Allow", "POST, OPTIONS"});
      return refused;
    }
    return call(request);
  } catch (const std::exception& e) {
    return textResponse(500, std::string("the bridge failed to answer: ") + e.what());
  }
}

// The order of the checks matters: the key comes before the command name, so a caller without it
// learns nothing about commands, and the arguments are examined only once the page may run the
// command.
Response Endpoint::call(const EndpointRequest& request) const {
  if (request.webView == WebViewState::Gone) {
    return textResponse(500, "failed to acquire webview reference");
  }
  if (request.body.size() > kMaxBodyBytes) {
    return textResponse(413, "message refused: the body is larger than " +
                                 std::to_string(kMaxBodyBytes) + " bytes");
  }
  const auto key = headerValue(request.headers, kKeyHeader);
  if (!key || !sameKey(*key, m_key)) {
    return textResponse(403, "message refused: the bridge key is missing or wrong");
  }
  const auto command = commandFromUrl(request.url);
  if (!command || command->empty()) {
    return textResponse(400, "message refused: the request does not name a command");
  }
  // A name outside the grant gets 403 whether or not it exists; 404 is left for a granted name
  // that the registry lacks. The channel service passes for any page that holds the key.
  switch (m_permissions.check(*command, request.pageUrl)) {
    case Verdict::Unknown:
      return textResponse(404, "Command " + *command + " is not known to the bridge");
    case Verdict::NotAllowed:
      return textResponse(403, notAllowedText(*command));
    case Verdict::Allowed:
      break;
  }

  // A view of the request's bytes, not a copy. An empty body is not JSON and is refused below, so
  // even a call without arguments must send something such as "{}".
  const std::string_view body(reinterpret_cast<const char*>(request.body.data()),
                              request.body.size());
  // Must come before the handler, which may parse the text into a nested tree.
  if (!nestingWithin(body, kMaxJsonDepth)) {
    return textResponse(400, "message refused: the arguments nest deeper than " +
                                 std::to_string(kMaxJsonDepth) + " levels");
  }
  // The parser takes a NUL byte for the end of the text, so "{}\0..." would pass; a raw NUL
  // is never part of well-formed JSON.
  if (body.find('\0') != std::string_view::npos || !nlohmann::json::accept(body)) {
    return textResponse(400, "message refused: the arguments are not well-formed JSON");
  }
  // Never null here: the check answers Allowed only for a name it found in this same registry.
  const Command* found = m_commands.find(*command);
  if (!found->handler) {
    return textResponse(501, "Command " + *command + " is not available in this program");
  }
  CommandOutcome outcome = found->handler(body);
  // A handler's refusal reaches the page as plain text: channel:fetch with {"id": 7} answers 400
  // and "channel 7 is unknown".
  if (!outcome.ok) return textResponse(400, outcome.value);
  return jsonResponse(outcome.value);
}

}  // namespace korvinel::bridge
