#include "connection_failure.h"

#include "ascii.h"
#include "origin.h"
#include "url.h"
#include "utf8.h"

namespace korvinel {

namespace {

// The longest address the connection page ever hands over; a longer one came from elsewhere
// and is not offered again.
constexpr std::size_t kMaxRetryAddress = 65536;
// An engine's message is a sentence; anything longer is cut, never the page's address.
constexpr std::size_t kMaxEngineMessage = 500;

bool isWebScheme(std::string_view address) {
  const std::string scheme = asciiLower(address.substr(0, schemeLength(address)));
  return scheme == "http" || scheme == "https";
}

std::string shortened(std::string_view message) {
  if (message.size() <= kMaxEngineMessage) return utf8Lossy(message);
  std::size_t end = kMaxEngineMessage;
  // Back to the start of a character, so that the cut leaves no broken sequence behind.
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  return utf8Lossy(message.substr(0, end)) + "…";
}

}  // namespace

std::string hostWithPort(std::string_view address) {
  if (!isWebScheme(address)) return {};
  const std::string origin = originText(address);
  const std::size_t hostAt = origin.find("://");
  return hostAt == std::string::npos ? std::string() : origin.substr(hostAt + 3);
}

std::string connectionFailureText(ConnectionFailure kind, std::string_view host,
                                  std::string_view engineMessage) {
  const std::string name(host);
  switch (kind) {
    case ConnectionFailure::NothingAnswered:
      return "Nothing answered at " + name +
             ". Check that your Korvinel server is running and that this device can reach it.";
    case ConnectionFailure::NameNotFound:
      return name +
             " could not be found. Check the address, or connect this device to your private "
             "network first.";
    case ConnectionFailure::TimedOut:
      return name + " took too long to answer.";
    case ConnectionFailure::Untrusted:
      return name +
             " did not present a certificate that this device trusts. Korvinel connects only to "
             "servers with a trusted HTTPS certificate.";
    case ConnectionFailure::Other:
      break;
  }
  return "The connection to " + name + " failed: " + shortened(engineMessage);
}

std::optional<std::string> connectionFailedPageAddress(std::string_view localOrigin,
                                                       std::string_view failedAddress,
                                                       ConnectionFailure kind,
                                                       std::string_view engineMessage) {
  const std::string host = hostWithPort(failedAddress);
  if (host.empty()) return std::nullopt;
  std::string page = std::string(localOrigin) + std::string(kConnectionFailedPath) +
                     "?message=" + percentEncode(connectionFailureText(kind, host, engineMessage));
  const bool https = asciiLower(failedAddress.substr(0, 6)) == "https:";
  if (https && failedAddress.size() <= kMaxRetryAddress) {
    page += "&address=" + percentEncode(failedAddress);
  }
  return page;
}

bool isConnectionFailedPage(std::string_view address, std::string_view localOrigin) {
  if (!address.starts_with(localOrigin)) return false;
  address.remove_prefix(localOrigin.size());
  address = address.substr(0, address.find_first_of("?#"));
  return address == kConnectionFailedPath;
}

}  // namespace korvinel
