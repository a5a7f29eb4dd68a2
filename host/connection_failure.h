#pragma once
// What the window shows when a top-level navigation to a server fails: the built-in page that
// says so, the sentence it shows for each kind of failure, and the address that carries both to
// the page. Shared by every backend that shows the page instead of an engine's own error page;
// the backend only sorts its engine's errors into the kinds below.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvinel {

enum class ConnectionFailure {
  NothingAnswered,  // connection refused, host or network unreachable
  NameNotFound,     // the host name does not resolve
  TimedOut,         // no answer in time, the engine's limit or kNavigationStallLimit
  Untrusted,        // any TLS error, the server's certificate first among them
  Other,            // anything else; the engine's own message follows the sentence
};

// A navigation that has not committed this long after it started is stopped and shown as
// TimedOut: a server that accepts the connection and never answers would otherwise leave the
// window waiting without end.
inline constexpr std::chrono::seconds kNavigationStallLimit{60};

// The page's path in the asset table (src/connection-failed.html).
inline constexpr std::string_view kConnectionFailedPath = "/connection-failed.html";

// The host of an http: or https: address as the page names it: lower case, with ":" and the
// port when the address names one other than the scheme's default. Empty for anything else.
std::string hostWithPort(std::string_view address);

// The sentence the page shows under its heading. `engineMessage` is used by Other only.
std::string connectionFailureText(ConnectionFailure kind, std::string_view host,
                                  std::string_view engineMessage);

// The page's address on the local origin for a failed navigation to `failedAddress`, or nothing
// when the page has nothing to say about it (not an http: or https: address with a host). The
// sentence travels as the query's `message` and, for an https: address only, the address itself
// as `address`, which is what "Try again" loads; both are percent-encoded data for the page's
// script, never markup.
std::optional<std::string> connectionFailedPageAddress(std::string_view localOrigin,
                                                       std::string_view failedAddress,
                                                       ConnectionFailure kind,
                                                       std::string_view engineMessage);

// Whether `address` is the page on the local origin, whatever its query.
bool isConnectionFailedPage(std::string_view address, std::string_view localOrigin);

}  // namespace korvinel
