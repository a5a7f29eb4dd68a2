#include "secure_navigation.h"

#include <utility>

#include "origin.h"
#include "url.h"

namespace korvinel {

bool isHttpsAddress(std::string_view address) { return schemeOf(address) == "https"; }

bool mayNavigateTopLevel(std::string_view address, std::string_view localOrigin) {
  if (schemeOf(address) != "http") return true;
  // The origin as a browser writes it, so that "HTTP://Korvinel.Localhost:80/" is the local
  // origin too and "http://korvinel.localhost.evil/" is not.
  return !localOrigin.empty() && originText(address) == localOrigin;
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
