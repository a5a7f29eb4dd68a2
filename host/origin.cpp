// The program's origins and the URL rules that every backend shares.

#include "origin.h"

#include <algorithm>

#include "ascii.h"
#include "url.h"

namespace korvinel {

namespace {

bool isDefaultPort(std::string_view scheme, unsigned long port) {
  return ((scheme == "http" || scheme == "ws") && port == 80) ||
         ((scheme == "https" || scheme == "wss") && port == 443) || (scheme == "ftp" && port == 21);
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  // Consumes input from the front and moves finished segments to output. "/a/b/../c" first yields
  // "/a/b", then "/../c" becomes "/c" and output shrinks to "/a", giving "/a/c".
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      // Drops two of the three characters so that the second slash stays to begin the next
      // segment.
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // Size 3 means the input is exactly "/.."; otherwise the slash after the dots is kept for
      // the next segment.
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const std::size_t last = output.rfind('/');
      // With no segment left to remove, output just stays empty, so extra ".." parts cannot climb
      // above the root.
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1 so that a leading slash goes along with its segment and each round
      // consumes something.
      const std::size_t next = input.find('/', 1);
      const std::size_t length = next == std::string_view::npos ? input.size() : next;
      output += input.substr(0, length);
      input.remove_prefix(length);
    }
  }
  return output;
}

}  // namespace

std::string privateOrigin(std::string_view word, UrlForm form) {
  switch (form) {
    case UrlForm::PrivateScheme:
      return std::string(word) + "://localhost";
    case UrlForm::HttpLocalhost:
      return "http://" + std::string(word) + ".localhost";
    case UrlForm::HttpsLocalhost:
      return "https://" + std::string(word) + ".localhost";
  }
  // Reached only by a value outside the enumerators; the switch returns for each named form.
  return {};
}

std::string privateBaseUrl(std::string_view word, UrlForm form) {
  return privateOrigin(word, form) + "/";
}

std::string interceptionPrefix(UrlForm form) {
  const std::string word(kPageScheme);
  switch (form) {
    case UrlForm::PrivateScheme:
      return word + "://";
    case UrlForm::HttpLocalhost:
      return "http://" + word + ".";
    case UrlForm::HttpsLocalhost:
      return "https://" + word + ".";
  }
  return {};
}

std::string originText(std::string_view url) {
  const std::optional<std::string_view> authority = authorityOf(url);
  if (!authority) return {};
  const std::optional<Authority> parts = splitAuthority(*authority, TrailingDot::Keep);
  if (!parts) return {};
  const std::string scheme = schemeOf(url);
  std::string origin = scheme + "://" + parts->host;
  if (!parts->port.empty()) {
    // Strips leading zeros but keeps the last digit: "0080" becomes "80", and "000", where the
    // search finds nothing, becomes "0".
    const std::string_view digits =
        parts->port.substr(std::min(parts->port.find_first_not_of('0'), parts->port.size() - 1));
    // Checked before the conversion, so a very long port cannot make std::stoul throw for being
    // out of range.
    if (digits.size() > 5) return {};
    const unsigned long port = std::stoul(std::string(digits));
    if (port > 65535) return {};
    if (!isDefaultPort(scheme, port)) origin += ":" + std::to_string(port);
  }
  return origin;
}

std::string resolveStartUrl(std::string_view url, std::string_view origin) {
  if (url == "index.html") return std::string(origin) + "/";
  if (schemeLength(url) != 0) return std::string(url);

  // Relative: resolved against the root, origin + "/" (RFC 3986, section 5.2.2).
  if (url.starts_with("//")) {
    const std::size_t schemeEnd = schemeLength(origin);
    return std::string(origin.substr(0, schemeEnd + 1)) + std::string(url);
  }
  // The fragment is split off before the query because a '?' after '#' belongs to the fragment.
  // std::min turns a failed search into the text's end, so a missing part comes out empty.
  const std::size_t fragmentAt = std::min(url.find('#'), url.size());
  const std::string_view fragment = url.substr(fragmentAt);
  std::string_view rest = url.substr(0, fragmentAt);
  const std::size_t queryAt = std::min(rest.find('?'), rest.size());
  const std::string_view query = rest.substr(queryAt);
  const std::string_view path = rest.substr(0, queryAt);

  std::string resolvedPath;
  // A bare query or fragment still needs the root path: "?q=1" becomes the origin followed by
  // "/?q=1".
  if (path.empty()) {
    resolvedPath = "/";
  } else if (path.front() == '/') {
    resolvedPath = removeDotSegments(path);
  } else {
    // The added slash separates host and path, and anchors dot segments at the root: "a/../b"
    // becomes "/a/../b", then "/b".
    std::string rooted = "/";
    rooted += path;
    resolvedPath = removeDotSegments(rooted);
  }
  return std::string(origin) + resolvedPath + std::string(query) + std::string(fragment);
}

}  // namespace korvinel
