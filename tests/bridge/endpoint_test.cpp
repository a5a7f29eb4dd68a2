// The endpoint's answers, as a table of requests, and the guarantee that a refused message runs
// nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/commands.h"
#include "bridge/endpoint.h"

namespace korvinel::bridge {
namespace {

// The forged key in answer() has the same length and differs from this one only in its last
// character, so a comparison that stops early or checks only the length would let it through.
constexpr std::string_view kKey = "rX7.%w0@9+Vb#k/Q[Zz}";
constexpr const char* kLocal = "http://korvinel.localhost/";
constexpr const char* kServer = "https://media.example/web/index.html";
const std::vector<std::string> kSchemes = {"korvinel", "korvinel-bridge"};

// How a row presents the key. RightLowerCaseName sends the correct value under an all-lower-case
// header name, since HTTP header names do not depend on case.
enum class KeyHeader { Right, RightLowerCaseName, Forged, Missing };

// One request and the answer expected for it. The rows leave out the headers, which answer()
// builds from the key field.
struct EndpointCase {
  const char* name;
  const char* method;
  const char* url;
  KeyHeader key;
  std::string body;
  WebViewState webView;
  const char* pageUrl;
  int status;
  std::string text;  // the exact body of the answer
  // GoogleTest finds this by argument lookup and prints the row's name on failure instead of
  // dumping the bytes of the struct.
  friend void PrintTo(const EndpointCase& row, std::ostream* out) { *out << row.name; }
};

std::string textOf(const Response& response) {
  return {response.body.begin(), response.body.end()};
}

// Returns the first line whose name matches exactly, case included. The marker text for a missing
// header keeps it apart from a header that is present with an empty value.
std::string header(const Response& response, std::string_view name) {
  for (const HeaderLine& line : response.headers) {
    if (line.name == name) return line.value;
  }
  return "<absent>";
}

// Sends one row through the endpoint. The request views the bytes of c.body, and both the row and
// the local headers live until handle has returned.
Response answer(const Endpoint& endpoint, const EndpointCase& c) {
  std::vector<HeaderLine> headers = {{"Content-Type", "application/json"}};
  switch (c.key) {
    case KeyHeader::Right:
      headers.push_back({std::string(kKeyHeader), std::string(kKey)});
      break;
    case KeyHeader::RightLowerCaseName:
      headers.push_back({"korvinel-bridge-key", std::string(kKey)});
      break;
    case KeyHeader::Forged:
      headers.push_back({std::string(kKeyHeader), "rX7.%w0@9+Vb#k/Q[Zz]"});
      break;
    // Only the Content-Type line is sent, with no key header at all, which is a different case
    // from a wrong value.
    case KeyHeader::Missing:
      break;
  }
  // The body goes in with its explicit size, so a NUL inside it does not shorten what the endpoint
  // sees.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.body.data());
  return endpoint.handle({c.method, c.url, headers, {bytes, c.body.size()}, c.webView, c.pageUrl});
}

class EndpointTable : public testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointTable, Answers) {
  const EndpointCase& c = GetParam();
  auto commands = registerBuiltinCommands();
  ASSERT_TRUE(commands) << commands.error();
  // Nothing is added to the grant, so built-in commands get 403 even from the local page, while
  // channel:fetch goes on to its own answers.
  const PermissionGrant grant;
  const Endpoint endpoint(commands.value(), grant, std::string(kKey), "http://korvinel.localhost",
                          kSchemes);
  const Response response = answer(endpoint, c);
  EXPECT_EQ(response.status, c.status);
  EXPECT_EQ(textOf(response), c.text);
  // Checked for refusals as well as successes: without this header, a script on another origin
  // could not read the status or the text.
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
}

// Well-formed JSON, so a row that uses it is answered for its method, key, command or web view and
// not for its body.
const std::string kCall = "{\"x\":1}";
// Well-formed up to the NUL, which would otherwise end the text for the parser.
const std::string kJsonUpToANul = std::string("{\"id\":7}") + '\0' + "{\"id\":";
// One level over the limit of 128. Its partner below sits exactly on the limit, so it passes the
// depth check and is turned down only because an array is not the object that channel:fetch
// expects.
const std::string kDeep = std::string(129, '[') + std::string(129, ']');
const std::string kDeepEnough = std::string(128, '[') + std::string(128, ']');
// One byte over the limit. Spaces alone are not JSON either, so the expected 413 instead of 400
// shows that the size is checked before the text is parsed.
const std::string kOversized(kMaxBodyBytes + 1, ' ');
// This address has no command in its path. The rows that use it with GET, HEAD or PUT still expect
// 405 and not 400, so the method is judged before the command.
constexpr const char* kEndpoint = "http://korvinel-bridge.localhost/";
constexpr auto Alive = WebViewState::Alive;
constexpr auto Right = KeyHeader::Right;

// Several rows fix which check wins. A web view that is gone gives 500 although window:close is
// not granted; a missing key on window:close gives the key's message, not the grant's. An
// unregistered command, tray:new, gets the same text as one that is merely not granted. Both
// address forms are accepted, as are "%3A" and ":", and a query or fragment after the command is
// ignored. "%3" is a cut-off escape and names no command. An id of "7" in quotes is a string, so
// it is refused where the number 7 reaches the channel lookup.
INSTANTIATE_TEST_SUITE_P(
    Table, EndpointTable,
    testing::Values(
        EndpointCase{"Options", "OPTIONS", "korvinel-bridge://localhost/window%3Aclose", Right, "",
                     Alive, kServer, 200, ""},
        EndpointCase{"Get", "GET", kEndpoint, Right, "", Alive, kServer, 405,
                     "only POST and OPTIONS are allowed"},
        EndpointCase{"Head", "HEAD", kEndpoint, Right, "", Alive, kServer, 405,
                     "only POST and OPTIONS are allowed"},
        EndpointCase{"Put", "PUT", kEndpoint, Right, kCall, Alive, kServer, 405,
                     "only POST and OPTIONS are allowed"},
        EndpointCase{"LowerCasePost", "post", kEndpoint, Right, kCall, Alive, kServer, 405,
                     "only POST and OPTIONS are allowed"},
        EndpointCase{"WebViewGone", "POST", "http://korvinel-bridge.localhost/window%3Aclose",
                     Right, kCall, WebViewState::Gone, kServer, 500,
                     "failed to acquire webview reference"},
        EndpointCase{"BuiltinFromServer", "POST", "korvinel-bridge://localhost/window%3Adrag",
                     Right, kCall, Alive, kServer, 403, "Command window:drag not allowed by ACL"},
        EndpointCase{"BuiltinFromLocalPage", "POST", "http://korvinel-bridge.localhost/event:emit",
                     KeyHeader::RightLowerCaseName, "null", Alive, kLocal, 403,
                     "Command event:emit not allowed by ACL"},
        EndpointCase{"ForgedKey", "POST", "http://korvinel-bridge.localhost/channel%3Afetch",
                     KeyHeader::Forged, "{\"id\":1}", Alive, kLocal, 403,
                     "message refused: the bridge key is missing or wrong"},
        EndpointCase{"MissingKey", "POST", "http://korvinel-bridge.localhost/window%3Aclose",
                     KeyHeader::Missing, kCall, Alive, kLocal, 403,
                     "message refused: the bridge key is missing or wrong"},
        EndpointCase{"UnknownCommand", "POST", "http://korvinel-bridge.localhost/tray%3Anew", Right,
                     kCall, Alive, kLocal, 403, "Command tray:new not allowed by ACL"},
        EndpointCase{"NoCommand", "POST", kEndpoint, Right, kCall, Alive, kLocal, 400,
                     "message refused: the request does not name a command"},
        EndpointCase{"BadEscape", "POST", "http://korvinel-bridge.localhost/window%3", Right, kCall,
                     Alive, kLocal, 400, "message refused: the request does not name a command"},
        EndpointCase{"ChannelIsUnknown", "POST", "http://korvinel-bridge.localhost/channel%3Afetch",
                     Right, "{\"id\":7}", Alive, kServer, 400, "channel 7 is unknown"},
        EndpointCase{"ChannelWithoutId", "POST", "korvinel-bridge://localhost/channel:fetch?x#y",
                     Right, "{\"id\":\"7\"}", Alive, kServer, 400,
                     "channel:fetch expects {\"id\": <unsigned integer>}"},
        EndpointCase{"MalformedJson", "POST", "korvinel-bridge://localhost/channel%3Afetch", Right,
                     "{\"id\":", Alive, kServer, 400,
                     "message refused: the arguments are not well-formed JSON"},
        EndpointCase{"EmptyBody", "POST", "korvinel-bridge://localhost/channel%3Afetch", Right, "",
                     Alive, kServer, 400,
                     "message refused: the arguments are not well-formed JSON"},
        EndpointCase{"InvalidUtf8", "POST", "korvinel-bridge://localhost/channel%3Afetch", Right,
                     "{\"id\":1,\"s\":\"\xff\"}", Alive, kServer, 400,
                     "message refused: the arguments are not well-formed JSON"},
        EndpointCase{"JsonUpToANul", "POST", "korvinel-bridge://localhost/channel%3Afetch", Right,
                     kJsonUpToANul, Alive, kServer, 400,
                     "message refused: the arguments are not well-formed JSON"},
        EndpointCase{"TooDeep", "POST", "korvinel-bridge://localhost/channel%3Afetch", Right, kDeep,
                     Alive, kServer, 400,
                     "message refused: the arguments nest deeper than 128 levels"},
        EndpointCase{"DeepButWithinLimit", "POST", "korvinel-bridge://localhost/channel%3Afetch",
                     Right, kDeepEnough, Alive, kServer, 400,
                     "channel:fetch expects {\"id\": <unsigned integer>}"},
        EndpointCase{"Oversized", "POST", "korvinel-bridge://localhost/channel%3Afetch", Right,
                     kOversized, Alive, kServer, 413,
                     "message refused: the body is larger than 1048576 bytes"}),
    [](const testing::TestParamInfo<EndpointCase>& row) { return std::string(row.param.name); });

// Before a cross-origin POST with a custom header, a browser sends OPTIONS and goes ahead only if
// the answer names that method and header. Dropping the key header from the list would stop page
// calls before they reach the endpoint.
TEST(Endpoint, PreflightAllowsTheTransportsHeaders) {
  auto commands = registerBuiltinCommands();
  ASSERT_TRUE(commands) << commands.error();
  const PermissionGrant grant;
  const Endpoint endpoint(commands.value(), grant, std::string(kKey), "korvinel://localhost",
                          kSchemes);
  // The header list is empty because a preflight does not carry the key, so the endpoint has to
  // answer without it.
  const Response response = endpoint.handle({"OPTIONS", kEndpoint, {}, {}, Alive, kServer});
  EXPECT_EQ(header(response, "Access-Control-Allow-Methods"), "POST, OPTIONS");
  EXPECT_EQ(header(response, "Access-Control-Allow-Headers"), "Content-Type, Korvinel-Bridge-Key");
}

// A command of the test's own that counts its runs and answers with its payload.
int g_runs = 0;
// Returning the payload unchanged lets the test compare the answer with the body it sent, and the
// counter shows whether the command was reached at all.
CommandOutcome echo(std::string_view payload) {
  ++g_runs;
  return {true, std::string(payload)};
}

// One endpoint gets three requests: a granted command with a forged key, the same command with the
// right key, and a granted command that has no function behind it.
TEST(Endpoint, RunsAGrantedCommandAndNothingWithAWrongKey) {
  CommandRegistry commands;
  ASSERT_TRUE(commands.addCommand({"test:echo", Access::Grant, &echo}));
  ASSERT_TRUE(commands.addGroup({"window", {"close"}, {}}));
  PermissionGrant grant;
  // Both commands are granted, so a refusal below cannot come from the permission check.
  grant.allowedCommands = {"test:echo", "window:close"};
  const Endpoint endpoint(commands, grant, std::string(kKey), "korvinel://localhost", kSchemes);
  const std::string body = "{\"a\":[1,2]}";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
  const std::vector<HeaderLine> right = {{std::string(kKeyHeader), std::string(kKey)}};
  const std::vector<HeaderLine> forged = {{std::string(kKeyHeader), "not the key"}};

  // The counter is global and would keep its value if the tests were repeated in one process.
  g_runs = 0;
  Response refused = endpoint.handle({"POST",
                                      "korvinel-bridge://localhost/test:echo",
                                      forged,
                                      {bytes, body.size()},
                                      Alive,
                                      "korvinel://localhost/"});
  EXPECT_EQ(refused.status, 403);
  // The status alone would not show this: a command could run first and have its answer replaced
  // by 403.
  EXPECT_EQ(g_runs, 0);

  Response ran = endpoint.handle({"POST",
                                  "korvinel-bridge://localhost/test:echo",
                                  right,
                                  {bytes, body.size()},
                                  Alive,
                                  "korvinel://localhost/"});
  EXPECT_EQ(ran.status, 200);
  // The payload reaches the command byte for byte, not parsed and written out again.
  EXPECT_EQ(textOf(ran), body);
  EXPECT_EQ(header(ran, "Content-Type"), "application/json");
  EXPECT_EQ(g_runs, 1);

  // A built-in command has no implementation here; even a grant cannot make it run.
  Response builtin = endpoint.handle({"POST",
                                      "korvinel-bridge://localhost/window:close",
                                      right,
                                      {bytes, body.size()},
                                      Alive,
                                      "korvinel://localhost/"});
  // 501 is kept apart from the 403 of a command that is not granted.
  EXPECT_EQ(builtin.status, 501);
  EXPECT_EQ(textOf(builtin), "Command window:close is not available in this program");
}

// One stream for readRequestBody. Here expected is the smaller of size and kMaxBodyBytes + 1.
struct BodyCase {
  const char* name;
  std::size_t size;     // bytes the stream holds
  std::size_t perRead;  // the most one read hands over
  std::size_t expected;
};

// Each backend reads through its own stream; what is kept must not depend on how it hands
// the bytes over.
TEST(RequestBody, IsReadWholeUpToOneBytePastTheLimit) {
  // Keeping one byte past the limit is what lets the endpoint tell an oversized body from one that
  // fits exactly: 1048576 bytes are accepted, 1048577 are answered with 413. The rows step across
  // that border with long and short reads.
  const BodyCase cases[] = {
      {"empty", 0, 4096, 0},
      {"small, in one read", 17, 4096, 17},
      {"small, a byte a read", 17, 1, 17},
      {"exactly the limit", kMaxBodyBytes, 100000, kMaxBodyBytes},
      {"one past the limit", kMaxBodyBytes + 1, 100000, kMaxBodyBytes + 1},
      {"far past the limit", 5 * kMaxBodyBytes, 1 << 20, kMaxBodyBytes + 1},
      {"far past the limit, short reads", 3 * kMaxBodyBytes, 3000, kMaxBodyBytes + 1},
  };
  for (const BodyCase& c : cases) {
    std::size_t handedOver = 0;
    const std::vector<std::uint8_t> body =
        readRequestBody([&](std::span<std::uint8_t> buffer) -> std::size_t {
          const std::size_t n = std::min({buffer.size(), c.perRead, c.size - handedOver});
          // Each byte holds its position modulo 256, for example 44 at position 300, so a lost,
          // repeated or swapped piece shows up in the check below.
          for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(handedOver + i);
          handedOver += n;
          return n;
        });
    ASSERT_EQ(body.size(), c.expected) << c.name;
    // A single flag replaces an expectation for each byte, which could report over a million
    // failures for one row.
    bool inOrder = true;
    for (std::size_t i = 0; i < body.size(); ++i)
      inOrder &= body[i] == static_cast<std::uint8_t>(i);
    EXPECT_TRUE(inOrder) << c.name;
    // Reading stops soon after the limit instead of draining the stream.
    EXPECT_LE(handedOver, kMaxBodyBytes + 1 + std::max<std::size_t>(c.perRead, 64 * 1024))
        << c.name;
  }
}

}  // namespace
}  // namespace korvinel::bridge
