#pragma once
// The native command bridge, portable part: the command registry with the shell's built-in
// groups and its channel service, the permission check, the endpoint that answers the pages'
// calls, and the page scripts that every top-level document receives.
//
// A backend does three things with it, all platform-free:
//   1. pageScripts(...) once per web view, and adds each script in order to top-level
//      documents, before any script of the page's own;
//   2. serves the endpoint's private scheme (kEndpointScheme) in its UrlForm and hands every
//      request to Endpoint::handle, turning the Response back into the web view's answer;
//   3. reads at most kMaxBodyBytes + 1 bytes of a request body, so an oversized body is
//      refused without being held whole.
// Nothing here calls the platform or holds a lock; an Endpoint is immutable once built and may
// answer on any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manifest.h"
#include "page_store.h"
#include "result.h"
#include "web_view.h"

namespace korvinel::bridge {

// Sibling words of the page scheme: the endpoint's, and the one on which fileUrl() places
// local files (nothing serves that one in this program).
inline constexpr std::string_view kEndpointScheme = "korvinel-bridge";
inline constexpr std::string_view kFileScheme = "korvinel-file";

// The request header that carries the run's key.
inline constexpr std::string_view kKeyHeader = "Korvinel-Bridge-Key";

// The largest body the endpoint reads. Calls carry small JSON arguments; anything bigger is
// refused with 413.
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

// How a web view reaches a private scheme word (web_view.h): PrivateScheme where it serves
// custom schemes (WebKitGTK), HttpLocalhost where it intercepts requests (WebView2).
using korvinel::UrlForm;

// privateOrigin(word, form) + "/".
std::string privateBaseUrl(std::string_view word, UrlForm form);

// ---------------------------------------------------------------------------------------------
// Commands

// How a command is allowed to run: through the grant, or (the channel service only) always.
enum class Access { Grant, Always };

struct CommandOutcome {
  bool ok = false;
  std::string value;  // ok: the answer as JSON text; otherwise the refusal's text
};

// payloadJson is the call's arguments, already checked to be well-formed JSON.
using CommandHandler = CommandOutcome (*)(std::string_view payloadJson);

struct Command {
  std::string name;  // group + ":" + command, e.g. "window:drag"
  Access access = Access::Grant;
  // Null for the shell's built-in commands: no grant of this program can reach them.
  CommandHandler handler = nullptr;
};

struct CommandGroup {
  std::string name;
  std::vector<std::string> commands;
  std::string_view initScript;  // the group's page script, empty when it has none
};

class CommandRegistry {
 public:
  // Adds a group's commands; fails when the group or one of its commands already exists.
  Result<void> addGroup(CommandGroup group);
  // Adds one command of its own (the channel service); fails on a duplicate name.
  Result<void> addCommand(Command command);

  const Command* find(std::string_view name) const;
  const std::vector<CommandGroup>& groups() const { return m_groups; }
  const std::vector<Command>& commands() const { return m_commands; }

 private:
  std::vector<CommandGroup> m_groups;
  std::vector<Command> m_commands;
};

// The channel service's one command: fetches data that the native side queued for a page.
inline constexpr std::string_view kChannelFetchCommand = "channel:fetch";

// Registers the built-in groups in the shell's order (path, event, window, webview, app,
// resources, image, menu) and then the channel service. The error names what clashed.
Result<CommandRegistry> registerBuiltinCommands();

// ---------------------------------------------------------------------------------------------
// Permissions

// True when url has the local origin's scheme and host, or when its host is one of the private
// scheme words followed by ".localhost" over http or https. Hosts compare without case.
bool isLocalPage(std::string_view url, std::string_view localOrigin,
                 std::span<const std::string> privateSchemes);

enum class Verdict { Allowed, NotAllowed, Unknown };

struct PermissionCheck {
  const CommandRegistry& commands;
  const PermissionGrant& grant;
  std::string localOrigin;
  std::vector<std::string> privateSchemes;

  // Allowed for the channel service's command and for commands that the grant allows (remote
  // pages only where the grant names their origin); Unknown when the grant allows a command
  // that no group registers; NotAllowed otherwise, whether the name is known or not.
  Verdict check(std::string_view command, std::string_view pageUrl) const;
};

// "Command " + name + " not allowed by ACL"
std::string notAllowedText(std::string_view command);

// ---------------------------------------------------------------------------------------------
// The endpoint

enum class WebViewState { Alive, Gone };

struct EndpointRequest {
  std::string_view method;  // as received, e.g. "POST"
  std::string_view url;     // the request's full URL; its path names the command
  std::span<const HeaderLine> headers;
  std::span<const std::uint8_t> body;  // at most kMaxBodyBytes + 1 bytes (see above)
  WebViewState webView = WebViewState::Alive;
  std::string_view pageUrl;  // the URL of the top-level document that made the call
};

class Endpoint {
 public:
  // key: this run's bridge key; localOrigin: the web view's local origin; privateSchemes: every
  // private scheme word registered on the web view.
  Endpoint(const CommandRegistry& commands, const PermissionGrant& grant, std::string key,
           std::string localOrigin, std::vector<std::string> privateSchemes);

  // POST runs a call; OPTIONS answers 200; any other method 405. Every answer carries
  // "Access-Control-Allow-Origin: *". Never throws.
  Response handle(const EndpointRequest& request) const;

 private:
  Response call(const EndpointRequest& request) const;

  const CommandRegistry& m_commands;
  std::string m_key;
  PermissionCheck m_permissions;
};

// ---------------------------------------------------------------------------------------------
// Page scripts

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
