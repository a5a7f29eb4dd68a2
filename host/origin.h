#pragma once
// The program's origins and the URL rules every backend shares: the page scheme's word, how a
// web view reaches a private word, the origin of a URL and the start URL. No part of the
// backend contract (web_view.h) is needed to read them.

#include <string>
#include <string_view>

namespace korvinel {

// The page scheme's word. It keys the local origin, and with it the saved server address, so
// it never changes from version to version.
inline constexpr std::string_view kPageScheme = "korvinel";

// How a web view reaches one of the program's private words (the page scheme's, the bridge
// endpoint's):
//   PrivateScheme:  word + "://localhost"          (a web view that serves custom schemes)
//   HttpLocalhost:  "http://" + word + ".localhost"  (a web view that intercepts requests)
//   HttpsLocalhost: "https://" + word + ".localhost"
enum class UrlForm { PrivateScheme, HttpLocalhost, HttpsLocalhost };

// The origin of a private word in the given form; the local origin is kPageScheme's.
std::string privateOrigin(std::string_view word, UrlForm form);
inline std::string localOrigin(UrlForm form) { return privateOrigin(kPageScheme, form); }

// privateOrigin(word, form) + "/": what every URL served under the word begins with.
std::string privateBaseUrl(std::string_view word, UrlForm form);

// A web view that intercepts requests takes every one whose URL begins with this for the local
// origin: "http://" + kPageScheme + "." (HttpLocalhost), "https://" + kPageScheme + "."
// (HttpsLocalhost); kPageScheme + "://" for a web view that serves the scheme itself.
std::string interceptionPrefix(UrlForm form);

// scheme + "://" + host, then ":" + port only when the URL names one, as a browser writes an
// origin: scheme and host in lower case, a scheme's default port left out. Empty when the URL
// has no "scheme://host" form.
std::string originText(std::string_view url);

// "index.html" becomes the origin's root; other relative URLs resolve against that root;
// absolute URLs stay as they are.
std::string resolveStartUrl(std::string_view url, std::string_view origin);

}  // namespace korvinel
