// The failure page's address and sentence, built from what a server chooses through its
// redirects and its certificate: the address that failed and the engine's message.
//
// Input: the failed address, a line break, then the engine's message. Every kind of failure is
// tried with both; the failed address also stands for the proxy's, which has the same shape.

#include <optional>
#include <string>
#include <string_view>

#include "ascii.h"
#include "connection_failure.h"
#include "origin.h"
#include "property.h"
#include "secure_navigation.h"
#include "url.h"

namespace {

using korvinel::ConnectionFailure;

constexpr ConnectionFailure kKinds[] = {
    ConnectionFailure::NothingAnswered,
    ConnectionFailure::NameNotFound,
    ConnectionFailure::TimedOut,
    ConnectionFailure::ClientCertificateAsked,
    ConnectionFailure::CertificateForOtherName,
    ConnectionFailure::CertificateOutOfDate,
    ConnectionFailure::CertificateRevoked,
    ConnectionFailure::Untrusted,
    ConnectionFailure::ProxyNotAnswering,
    ConnectionFailure::NotSecure,
    ConnectionFailure::Other,
};

// The longest sentence without what it names (the NotSecure one is 138 bytes); an engine's
// message is cut at 500 bytes, and each byte of it that is not UTF-8 may become U+FFFD.
constexpr std::size_t kSentenceWords = 200;
constexpr std::size_t kEngineMessageBytes = 3 * 500 + 3;
// The longest address offered again, as the connection page hands it over.
constexpr std::size_t kRetryAddressBytes = 65536;

bool isUnreserved(char c) {
  return korvinel::isAsciiLetter(c) || korvinel::isAsciiDigit(c) || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// A query value as percentEncode writes it: unreserved characters and "%XX" only, so nothing
// in it is markup, ends the parameter or starts a fragment.
bool isEncodedValue(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (isUnreserved(value[i])) continue;
    if (value[i] != '%' || i + 2 >= value.size() || korvinel::hexDigit(value[i + 1]) < 0 ||
        korvinel::hexDigit(value[i + 2]) < 0) {
      return false;
    }
    i += 2;
  }
  return true;
}

// The value of `name=` in a query of "name=value" pairs joined by "&".
std::optional<std::string_view> parameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return pair.substr(name.size() + 1);
    }
    query.remove_prefix(std::min(end + 1, query.size()));
  }
  return std::nullopt;
}

void checkPage(std::string_view origin, std::string_view failed, std::string_view message,
               ConnectionFailure kind) {
  const korvinel::FailureReport report = korvinel::failureThroughProxy(kind, failed, message);
  const std::string host = korvinel::hostWithPort(failed);
  const std::optional<std::string> page =
      korvinel::connectionFailedPageAddress(origin, failed, report);
  // The page has something to say exactly when the address names a web host.
  FUZZ_PROPERTY(page.has_value() == !host.empty());
  if (!page) return;

  // It stays on the local origin, on the failure page, with a query of data alone.
  const std::string prefix =
      std::string(origin) + std::string(korvinel::kConnectionFailedPath) + "?";
  FUZZ_PROPERTY(page->starts_with(prefix));
  FUZZ_PROPERTY(korvinel::isConnectionFailedPage(*page, origin));
  FUZZ_PROPERTY(korvinel::originText(*page) == korvinel::originText(origin));
  const std::string_view query = std::string_view(*page).substr(prefix.size());
  for (char c : query) FUZZ_PROPERTY(isUnreserved(c) || c == '%' || c == '=' || c == '&');

  // The sentence travels as data and comes back as it was; its length does not grow with the
  // engine's message.
  const std::string sentence = korvinel::connectionFailureText(report, host);
  FUZZ_PROPERTY(sentence.size() <=
                kSentenceWords + host.size() + report.proxy.size() + kEngineMessageBytes);
  const std::optional<std::string_view> encodedSentence = parameter(query, "message");
  FUZZ_PROPERTY(encodedSentence && isEncodedValue(*encodedSentence));
  FUZZ_PROPERTY(korvinel::percentDecode(*encodedSentence, korvinel::BadEscape::Refuse) == sentence);

  // Only an https: address is offered again, exactly as it failed, and only up to its limit.
  const std::optional<std::string_view> encodedAddress = parameter(query, "address");
  if (!encodedAddress) {
    FUZZ_PROPERTY(!korvinel::isHttpsAddress(failed) || failed.size() > kRetryAddressBytes);
    return;
  }
  FUZZ_PROPERTY(isEncodedValue(*encodedAddress));
  const std::optional<std::string> retry =
      korvinel::percentDecode(*encodedAddress, korvinel::BadEscape::Refuse);
  FUZZ_PROPERTY(retry == std::string(failed));
  FUZZ_PROPERTY(korvinel::isHttpsAddress(*retry) && retry->size() <= kRetryAddressBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvinel;
  const auto [failed, message] = fuzz::splitLine(fuzz::textOf(data, size));
  for (const UrlForm form :
       {UrlForm::PrivateScheme, UrlForm::HttpLocalhost, UrlForm::HttpsLocalhost}) {
    const std::string origin = localOrigin(form);
    for (const ConnectionFailure kind : kKinds) checkPage(origin, failed, message, kind);
  }
  return 0;
}
