/*
 * Sorts a failed navigation into one kind of failure and builds the local page address that
 * explains it. A backend reduces its TLS flags with tlsFailure and, where a proxy may be to blame,
 * passes the kind through failureThroughProxy; connectionFailureText turns the resulting report
 * into a sentence. connectionFailedPageAddress reads the failed address, puts that sentence into
 * the query and adds the address itself only for https. Nothing here keeps state between calls.
 */
#include "connection_failure.h"

#include <utility>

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

std::string shortened(std::string_view message) {
  if (message.size() <= kMaxEngineMessage) return utf8Lossy(message);
  // message[end] is the first byte to be dropped, and it exists because the message is longer than
  // the limit. If a two-byte character occupies bytes 499 and 500, the cut moves back to 499 and
  // drops the character whole.
  std::size_t end = kMaxEngineMessage;
  // Back to the start of a character, so that the cut leaves no broken sequence behind.
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  return utf8Lossy(message.substr(0, end)) + "…";
}

}  // namespace

std::string hostWithPort(std::string_view address) {
  std::optional<FailedAddress> failed = readFailedAddress(address);
  return failed ? std::move(failed->host) : std::string();
}

std::optional<FailedAddress> readFailedAddress(std::string_view address) {
  const std::string scheme = schemeOf(address);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string origin = originText(address);
  const std::size_t hostAt = origin.find("://");
  if (hostAt == std::string::npos) return std::nullopt;
  return FailedAddress{std::string(address), origin.substr(hostAt + 3), scheme == "https"};
}

// The order of the tests is the priority: outOfDate together with handshake gives
// CertificateOutOfDate. With no flag set the answer is Untrusted, so a fault that a backend cannot
// name still counts against the certificate.
ConnectionFailure tlsFailure(const TlsFaults& faults) {
  if (faults.clientCertificateAsked) return ConnectionFailure::ClientCertificateAsked;
  if (faults.otherName) return ConnectionFailure::CertificateForOtherName;
  if (faults.outOfDate) return ConnectionFailure::CertificateOutOfDate;
  if (faults.revoked) return ConnectionFailure::CertificateRevoked;
  if (faults.handshake) return ConnectionFailure::NoSecureConnection;
  return ConnectionFailure::Untrusted;
}

ConnectionFailure failureAfterClientCertificateRequest(ConnectionFailure kind) {
  switch (kind) {
    case ConnectionFailure::NothingAnswered:
    case ConnectionFailure::CertificateForOtherName:
    case ConnectionFailure::CertificateOutOfDate:
    case ConnectionFailure::CertificateRevoked:
    case ConnectionFailure::Untrusted:
    case ConnectionFailure::NoSecureConnection:
    // Other belongs here because a connection that merely ended has no kind of its own.
    case ConnectionFailure::Other:
      return ConnectionFailure::ClientCertificateAsked;
    // NameNotFound, TimedOut, ProxyNotAnswering and NotSecure pass through unchanged. So would a
    // newly added kind, until it is listed above.
    default:
      return kind;
  }
}

// failureThroughProxy takes an empty result to mean that no proxy was in use, so this must stay
// empty for whatever cannot be named as a proxy.
std::string proxyHostAndPort(std::string_view proxyAddress) {
  const std::optional<std::string_view> authority = authorityOf(proxyAddress);
  if (!authority || schemeOf(proxyAddress) == "direct") return {};
  const std::optional<Authority> parts = splitAuthority(*authority, TrailingDot::Keep);
  if (!parts) return {};
  // Without a port GLib (2.74) connects to port 0: the address is all there is to name.
  return parts->port.empty() ? parts->host : parts->host + ":" + std::string(parts->port);
}

bool couldBeProxysFailure(ConnectionFailure kind) {
  return kind == ConnectionFailure::NothingAnswered || kind == ConnectionFailure::NameNotFound ||
         kind == ConnectionFailure::TimedOut;
}

FailureReport failureThroughProxy(ConnectionFailure kind, std::string_view proxyAddress,
                                  std::string_view engineMessage, ProxyReached reached) {
  std::string proxy = proxyHostAndPort(proxyAddress);
  if (!couldBeProxysFailure(kind) || proxy.empty() || reached == ProxyReached::Yes) {
    return {kind, std::string(engineMessage), {}};
  }
  return {ConnectionFailure::ProxyNotAnswering, {}, std::move(proxy)};
}

std::string connectionFailureText(const FailureReport& report, std::string_view host) {
  const std::string name(host);
  switch (report.kind) {
    case ConnectionFailure::NothingAnswered:
      return "Nothing answered at " + name +
             ". Check that your Korvinel server is running and that this device can reach it.";
    case ConnectionFailure::NameNotFound:
      return name +
             " could not be found. Check the address, or connect this device to your private "
             "network first.";
    case ConnectionFailure::TimedOut:
      return name + " took too long to answer.";
    case ConnectionFailure::ClientCertificateAsked:
      return name + " asks this device for a client certificate, which Korvinel does not send.";
    case ConnectionFailure::CertificateForOtherName:
      return name +
             " presented a certificate issued for a different name. Connect with the name on its "
             "certificate, or fix the server's certificate.";
    case ConnectionFailure::CertificateOutOfDate:
      return name +
             " presented a certificate that has expired or is not yet valid. Check the server's "
             "certificate and this device's date and time.";
    case ConnectionFailure::CertificateRevoked:
      return name + " presented a certificate that has been revoked.";
    case ConnectionFailure::Untrusted:
      return name +
             " did not present a certificate that this device trusts. Korvinel connects only to "
             "servers with a trusted HTTPS certificate.";
    case ConnectionFailure::NoSecureConnection:
      return name +
             " did not complete a secure connection. Check that the address names the server's "
             "HTTPS port and that the server offers a current version of TLS.";
    case ConnectionFailure::ProxyNotAnswering:
      return "The proxy server " + report.proxy +
             " did not answer. Check this device's proxy settings.";
    case ConnectionFailure::NotSecure:
      return name +
             " sent Korvinel to an address that is not secure. Korvinel connects only over "
             "HTTPS: check the HTTPS settings of your server or its proxy.";
    // Leaves the switch instead of returning, so the general sentence below also covers a value
    // outside the enumeration. There is no default label, which lets compilers warn when a new
    // kind has no sentence.
    case ConnectionFailure::Other:
      break;
  }
  return "The connection to " + name + " failed: " + shortened(report.engineMessage);
}

std::optional<std::string> connectionFailedPageAddress(std::string_view localOrigin,
                                                       std::string_view failedAddress,
                                                       const FailureReport& report) {
  const std::optional<FailedAddress> failed = readFailedAddress(failedAddress);
  if (!failed) return std::nullopt;
  return connectionFailedPageAddress(localOrigin, *failed, report);
}

std::string connectionFailedPageAddress(std::string_view localOrigin, const FailedAddress& failed,
                                        const FailureReport& report) {
  // The sentence can hold an engine's own words, and a bare "&" or "#" among them would end the
  // parameter or the query early.
  std::string page = std::string(localOrigin) + std::string(kConnectionFailedPath) +
                     "?message=" + percentEncode(connectionFailureText(report, failed.host));
  // A longer address is left out, not cut, because a cut one would load something else. The page
  // still gets its sentence, as it does for an http address.
  if (failed.https && failed.address.size() <= kMaxRetryAddress) {
    page += "&address=" + percentEncode(failed.address);
  }
  return page;
}

// localOrigin must come without a trailing slash, since the page's path begins with one. The
// comparison is byte for byte, so letter case counts.
bool isConnectionFailedPage(std::string_view address, std::string_view localOrigin) {
  if (!address.starts_with(localOrigin)) return false;
  address.remove_prefix(localOrigin.size());
  address = address.substr(0, address.find_first_of("?#"));
  return address == kConnectionFailedPath;
}

}  // namespace korvinel
