#pragma once
// The native command bridge, portable part. "The shell" in this program's comments is what
// the native side adds to its web view's pages: the `window.__korvinelShell` namespace with its
// command groups and channel service, reached through the bridge endpoint. The bridge is four
// modules, one header each:
//   commands.h      the command registry with the shell's built-in groups and channel service;
//   permissions.h   which page may run which command;
//   endpoint.h      the endpoint that answers the pages' calls;
//   page_scripts.h  the page scripts that every top-level document receives.
//
// A backend does three things with it, all platform-free:
//   1. pageScripts(...) once per web view, and adds each script in order to top-level
//      documents, before any script of the page's own;
//   2. serves the endpoint's private scheme (kEndpointScheme) in its UrlForm and hands every
//      request to Endpoint::handle, turning the Response back into the web view's answer;
//   3. reads the request body with readRequestBody (endpoint.h), which stops one byte past
//      kMaxBodyBytes, so an oversized body is refused without being held whole.
// Nothing here calls the platform or holds a lock; an Endpoint is immutable once built and may
// answer on any thread.

#include <string_view>

#include "origin.h"

namespace korvinel::bridge {

// Sibling words of the page scheme: the endpoint's, and the one on which fileUrl() places
// local files (nothing serves that one in this program).
inline constexpr std::string_view kEndpointScheme = "korvinel-bridge";
inline constexpr std::string_view kFileScheme = "korvinel-file";

// The request header that carries the run's key.
inline constexpr std::string_view kKeyHeader = "Korvinel-Bridge-Key";

// How a web view reaches a private scheme word (origin.h): PrivateScheme where it serves
// custom schemes (WebKitGTK), HttpLocalhost where it intercepts requests (WebView2).
using korvinel::UrlForm;

}  // namespace korvinel::bridge
