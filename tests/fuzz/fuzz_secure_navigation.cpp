// The rule that HTTPS is never given up at the top level, over a navigation's chain of
// addresses, which a server chooses through its redirects.
//
// Input: lines: the address of the page the navigation leaves, the address it starts with,
// then each address a server redirects it to. The chain ends at its first refused step, as the
// backends stop the navigation there.

#include <string>
#include <string_view>

#include "ascii.h"
#include "origin.h"
#include "property.h"
#include "secure_navigation.h"
#include "url.h"

namespace {

bool isHttpAddress(std::string_view address) {
  const std::size_t length = korvinel::schemeLength(address);
  return length == 4 && korvinel::equalsIgnoringAsciiCase(address.substr(0, 5), "http:");
}

// One step's verdict, against what the navigation has reached so far.
void checkVerdict(const korvinel::TopLevelNavigation::Verdict& verdict, std::string_view address,
                  std::string_view localOrigin, std::string_view lastSecure) {
  // An http: address other than the exact local origin is never allowed.
  if (verdict.allowed && isHttpAddress(address)) {
    FUZZ_PROPERTY(korvinel::originText(address) == localOrigin);
  }
  if (verdict.allowed) {
    FUZZ_PROPERTY(verdict.sender.empty());
    return;
  }
  // Only an http: address is refused; the address named and tried again is empty or https:,
  // and it is the last https: address of the navigation.
  FUZZ_PROPERTY(isHttpAddress(address));
  FUZZ_PROPERTY(verdict.sender.empty() || korvinel::isHttpsAddress(verdict.sender));
  FUZZ_PROPERTY(verdict.sender == lastSecure);
}

void checkChain(std::string_view input, const std::string& localOrigin) {
  korvinel::TopLevelNavigation navigation(localOrigin);
  auto [from, steps] = korvinel::fuzz::splitLine(input);
  std::string lastSecure = korvinel::isHttpsAddress(from) ? std::string(from) : std::string();
  bool first = true;
  do {
    const auto [address, rest] = korvinel::fuzz::splitLine(steps);
    const auto verdict = first ? navigation.start(address, from) : navigation.redirect(address);
    checkVerdict(verdict, address, localOrigin, lastSecure);
    if (!verdict.allowed) return;
    if (korvinel::isHttpsAddress(address)) lastSecure = address;
    FUZZ_PROPERTY(korvinel::mayNavigateTopLevel(address, localOrigin));
    steps = rest;
    first = false;
  } while (!steps.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvinel;
  const std::string_view input = fuzz::textOf(data, size);
  for (const UrlForm form :
       {UrlForm::PrivateScheme, UrlForm::HttpLocalhost, UrlForm::HttpsLocalhost}) {
    checkChain(input, localOrigin(form));
  }
  return 0;
}
