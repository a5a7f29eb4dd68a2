#include "secure_navigation.h"

#include <utility>

#include "origin.h"
#include "url.h"

namespace korvinel {

bool isHttpsAddress(std::string_view address) { return schemeOf(address) == "https"; }

bool mayNavigateTopLevel(std::string_view address, std::string_view localOrigin) {
  // Read as a browser reads an address: without the C0 controls and spaces around it and
  // without tabs and line breaks inside it, so that " http://nas.example/" is plain HTTP too.
  constexpr std::string_view kSpaceOrControl{
      "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
      "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20",
      33};
  std::string read;
  const std::size_t first = address.find_first_not_of(kSpaceOrControl);
  if (first != std::string_view::npos)
    address = address.substr(first, address.find_last_not_of(kSpaceOrControl) - first + 1);
  else
    address = {};
  for (char c : address)
    if (c != '\t' && c != '\n' && c != '\r') read += c;
  if (schemeOf(read) != "http") return true;
  // Exactly what the local origin's interception serves: its origin as a browser writes it (so
  // "HTTP://Korvinel.Localhost:80/" is the local origin and "http://korvinel.localhost.evil/" or
  // another port is not), and no user information, which the engine keeps in the address it
  // requests ("http://user@korvinel.localhost/"), where the interception does not take it.
  const std::optional<std::string_view> authority = authorityOf(read);
  if (!authority || authority->find('@') != std::string_view::npos) return false;
  return !localOrigin.empty() && originText(read) == localOrigin;
}

TopLevelNavigation::TopLevelNavigation(std::string localOrigin)
    : m_localOrigin(std::move(localOrigin)) {}

TopLevelNavigation::Verdict TopLevelNavigation::start(std::string_view address,
                                                      std::string_view from) {
  m_lastSecure = isHttpsAddress(from) ? std::string(from) : std::string();
  return step(address);
}

TopLevelNavigation::Verdict TopLevelNavigation::redirect(std::string_view address) {
  return step(address);
}

TopLevelNavigation::Verdict TopLevelNavigation::refusedUnderWay() const {
  return {false, m_lastSecure};
}

TopLevelNavigation::Verdict TopLevelNavigation::step(std::string_view address) {
  if (!mayNavigateTopLevel(address, m_localOrigin)) return {false, m_lastSecure};
  if (isHttpsAddress(address)) m_lastSecure = address;
  return {true, {}};
}

}  // namespace korvinel
