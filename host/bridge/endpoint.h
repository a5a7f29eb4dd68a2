#pragma once
// The endpoint on the bridge's private scheme: one request in, one complete response out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "manifest.h"
#include "origin.h"
#include "permissions.h"
#include "response.h"

namespace korvinel::bridge {

// The largest body the endpoint reads. Calls carry small JSON arguments; anything bigger is
// refused with 413.
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

// Reads a request body through readSome, which fills the start of the buffer it is given and
// returns how many bytes it placed there: 0 at the end of the body or on a failure. Stops one
// byte past kMaxBodyBytes, so that the endpoint can tell "too large" without more being held.
std::vector<std::uint8_t> readRequestBody(
    const std::function<std::size_t(std::span<std::uint8_t>)>& readSome);

// Who may read the endpoint's answers ("Access-Control-Allow-Origin"): any page. What a page
// may run is decided by the key and the grant, not by who reads.
inline constexpr std::string_view kAnswerReaders = "*";

enum class WebViewState { Alive, Gone };

struct EndpointRequest {
  std::string_view method;  // as received, e.g. "POST"
  std::string_view url;     // the request's full URL; its path names the command
  std::span<const HeaderLine> headers;
  std::span<const std::uint8_t> body;  // at most kMaxBodyBytes + 1 bytes (readRequestBody)
  WebViewState webView = WebViewState::Alive;
  std::string_view pageUrl;  // the URL of the top-level document that made the call
};

class Endpoint {
 public:
  // key: this run's bridge key; localOrigin: the web view's local origin; privateSchemes: every
  // private scheme word registered on the web view.
  Endpoint(const CommandRegistry& commands, const PermissionGrant& grant, std::string key,
           std::string localOrigin, std::vector<std::string> privateSchemes);

  // The endpoint of a web view that reaches the program's private words in form, the one thing
  // that differs between backends: its local origin is localOrigin(form), and it serves both
  // words, the page scheme's and the endpoint's.
  Endpoint(const CommandRegistry& commands, const PermissionGrant& grant, std::string key,
           UrlForm form);

  // POST runs a call; OPTIONS answers 200; any other method 405. Every answer carries
  // "Access-Control-Allow-Origin: *". Never throws.
  Response handle(const EndpointRequest& request) const;

 private:
  Response call(const EndpointRequest& request) const;

  const CommandRegistry& m_commands;
  std::string m_key;
  PermissionCheck m_permissions;
};

}  // namespace korvinel::bridge
