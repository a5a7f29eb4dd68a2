// The bridge endpoint: method, URL, headers with the key, and body, from a page.
//
// Input, as text:
//   METHOD URL
//   PAGE-URL                 ("gone " before it: the web view is gone)
//   Name: value              (any number of header lines; "{key}" in a value is this run's key)
//
//   body                     (everything after the empty line, bytes as they are)
//
// A command of the fuzzer's own, granted to the local page, records what reaches it: only a
// POST with the right key and a body that is well-formed JSON, by a reading of the JSON
// grammar (RFC 8259) written here apart from the endpoint's parser.

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/commands.h"
#include "bridge/endpoint.h"
#include "property.h"

namespace {

using namespace korvinel;
using namespace korvinel::bridge;

constexpr std::string_view kKey = "Zq4.x!k@w8/Lm#p0V+eR";
constexpr std::string_view kLocalOrigin = "http://korvinel.localhost";

// --- JSON as RFC 8259 writes it ---------------------------------------------------------

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : m_text(text) {}

  bool wholeText() {
    // A reader may ignore a byte order mark before the text (RFC 8259, section 8.1).
    if (m_text.starts_with("\xEF\xBB\xBF")) m_at = 3;
    skipBlanks();
    if (!value(0)) return false;
    skipBlanks();
    return m_at == m_text.size();
  }

 private:
  // Far deeper than the endpoint lets through; only keeps this reader's stack small.
  static constexpr int kMaxDepth = 1000;

  bool atEnd() const { return m_at >= m_text.size(); }
  char peek() const { return atEnd() ? '\0' : m_text[m_at]; }
  bool take(char c) {
    if (atEnd() || m_text[m_at] != c) return false;
    ++m_at;
    return true;
  }
  bool takeWord(std::string_view word) {
    if (m_text.substr(m_at, word.size()) != word) return false;
    m_at += word.size();
    return true;
  }
  void skipBlanks() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++m_at;
    }
  }
  bool digits() {
    const std::size_t start = m_at;
    while (!atEnd() && peek() >= '0' && peek() <= '9') ++m_at;
    return m_at > start;
  }

  bool value(int depth) {
    if (depth > kMaxDepth) return false;
    switch (peek()) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string();
      case 't':
        return takeWord("true");
      case 'f':
        return takeWord("false");
      case 'n':
        return takeWord("null");
      default:
        return number();
    }
  }

  bool object(int depth) {
    take('{');
    skipBlanks();
    if (take('}')) return true;
    do {
      skipBlanks();
      if (peek() != '"' || !string()) return false;
      skipBlanks();
      if (!take(':')) return false;
      skipBlanks();
      if (!value(depth)) return false;
      skipBlanks();
    } while (take(','));
    return take('}');
  }

  bool array(int depth) {
    take('[');
    skipBlanks();
    if (take(']')) return true;
    do {
      skipBlanks();
      if (!value(depth)) return false;
      skipBlanks();
    } while (take(','));
    return take(']');
  }

  bool string() {
    take('"');
    while (!atEnd()) {
      const auto c = static_cast<unsigned char>(m_text[m_at++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (atEnd()) return false;
      const char escape = m_text[m_at++];
      if (escape == 'u') {
        for (int i = 0; i < 4; ++i) {
          if (atEnd() || !std::isxdigit(static_cast<unsigned char>(m_text[m_at++]))) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  bool number() {
    take('-');
    if (!take('0') && !(peek() >= '1' && peek() <= '9' && digits())) return false;
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

// --- The request --------------------------------------------------------------------------

struct Request {
  std::string method;
  std::string url;
  std::string pageUrl;
  WebViewState webView = WebViewState::Alive;
  std::vector<HeaderLine> headers;
  std::string body;
};

std::string withKey(std::string_view value) {
  std::string out;
  for (std::size_t at; (at = value.find("{key}")) != std::string_view::npos;) {
    out += value.substr(0, at);
    out += kKey;
    value.remove_prefix(at + 5);
  }
  return out + std::string(value);
}

Request readRequest(std::string_view input) {
  Request request;
  fuzz::Split part = fuzz::splitLine(input);
  const std::size_t space = std::min(part.first.find(' '), part.first.size());
  request.method = part.first.substr(0, space);
  request.url = part.first.substr(std::min(space + 1, part.first.size()));
  part = fuzz::splitLine(part.rest);
  std::string_view page = part.first;
  if (page.starts_with("gone ")) {
    request.webView = WebViewState::Gone;
    page.remove_prefix(5);
  }
  request.pageUrl = page;
  while (!part.rest.empty()) {
    part = fuzz::splitLine(part.rest);
    const std::string_view line = part.first;
    if (line.empty()) break;
    const std::size_t colon = std::min(line.find(':'), line.size());
    std::string_view value = line.substr(std::min(colon + 1, line.size()));
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.push_back({std::string(line.substr(0, colon)), withKey(value)});
  }
  request.body = part.rest;
  return request;
}

// The first key header, found as the endpoint must find it: names compare without case.
std::optional<std::string> keyHeader(const std::vector<HeaderLine>& headers) {
  for (const HeaderLine& header : headers) {
    std::string name = header.name;
    for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (name == "korvinel-bridge-key") return header.value;
  }
  return std::nullopt;
}

// --- The fuzzer's command -----------------------------------------------------------------

std::optional<std::string> g_payload;  // what reached the command in this run

CommandOutcome record(std::string_view payload) {
  g_payload = std::string(payload);
  return {true, "{\"recorded\":true}"};
}

const Endpoint& endpoint() {
  static const CommandRegistry commands = [] {
    auto builtin = registerBuiltinCommands();
    if (!builtin || !builtin.value().addCommand({"fuzz:record", Access::Grant, &record})) {
      std::fprintf(stderr, "the fuzzer's commands do not register\n");
      std::abort();
    }
    return std::move(builtin.value());
  }();
  static const PermissionGrant grant{{"fuzz:record", "window:close"}, {}, {}};
  static const Endpoint endpoint(commands, grant, std::string(kKey), std::string(kLocalOrigin),
                                 {"korvinel", "korvinel-bridge"});
  return endpoint;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Request request = readRequest(fuzz::textOf(data, size));
  g_payload.reset();
  const Response response = endpoint().handle(
      {request.method, request.url, request.headers,
       std::span(reinterpret_cast<const std::uint8_t*>(request.body.data()), request.body.size()),
       request.webView, request.pageUrl});

  static constexpr int kStatuses[] = {200, 400, 403, 404, 405, 413, 500, 501};
  FUZZ_PROPERTY(std::find(std::begin(kStatuses), std::end(kStatuses), response.status) !=
                std::end(kStatuses));
  FUZZ_PROPERTY(!response.headers.empty() &&
                response.headers.front().name == "Access-Control-Allow-Origin" &&
                response.headers.front().value == "*");

  const bool call = request.method == "POST" && request.webView == WebViewState::Alive &&
                    request.body.size() <= kMaxBodyBytes;
  if (call && keyHeader(request.headers) != kKey) FUZZ_PROPERTY(response.status == 403);
  if (!g_payload) {
    FUZZ_PROPERTY(request.method != "POST" || response.status != 200);
    return 0;
  }
  // What ran: a call with the right key, and its body whole as well-formed JSON.
  FUZZ_PROPERTY(call && keyHeader(request.headers) == kKey);
  FUZZ_PROPERTY(*g_payload == request.body);
  FUZZ_PROPERTY(JsonReader(*g_payload).wholeText());
  FUZZ_PROPERTY(response.status == 200);
  return 0;
}
