#pragma once
// What the window shows when a top-level navigation to a server fails: the built-in page that
// says so, the sentence it shows for each kind of failure, and the address that carries both to
// the page. Shared by every backend that shows the page instead of an engine's own error page;
// the backend only sorts its engine's errors into the kinds below.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvinel {

enum class ConnectionFailure {
  NothingAnswered,          // connection refused, host or network unreachable
  NameNotFound,             // the host name does not resolve
  TimedOut,                 // no answer in time, the engine's limit or kNavigationStallLimit
  ClientCertificateAsked,   // the server asks for a client certificate, which is never sent
  CertificateForOtherName,  // a certificate issued for another name than the one connected to
  CertificateOutOfDate,     // a certificate that has expired or is not yet valid
  CertificateRevoked,       // a certificate its authority has revoked
  Untrusted,                // an unknown authority and every other fault of the certificate
  NoSecureConnection,       // a TLS handshake that failed for a reason not of the certificate
  ProxyNotAnswering,        // the proxy in use refused, could not be found or did not answer
  NotSecure,                // the server sent the web view on to an http: address
  Other,                    // anything else; the engine's own message follows the sentence
};

// What the page says about one failure: its kind, and what the kind's sentence names besides
// the host.
struct FailureReport {
  ConnectionFailure kind = ConnectionFailure::Other;
  std::string engineMessage;  // Other: the engine's own words
  std::string proxy;          // ProxyNotAnswering: the proxy's host and port
};

// The TLS faults a backend reads off its engine's report: the certificate's error flags and
// the TLS error code, never the message. Anything not listed makes the certificate untrusted.
struct TlsFaults {
  bool clientCertificateAsked = false;
  bool otherName = false;
  bool outOfDate = false;  // expired or not yet valid
  bool revoked = false;
  // The handshake itself failed, the certificate aside: nothing on the port speaks TLS, no
  // version or cipher could be agreed, or a message came that the protocol does not allow.
  bool handshake = false;
};

// One kind for any number of faults at once: the first of client certificate, other name, out
// of date and revoked that is there, else NoSecureConnection for a failed handshake, else
// Untrusted.
ConnectionFailure tlsFailure(const TlsFaults& faults);

// The kind of a failure of a navigation whose server asked for a client certificate, which is
// never sent: a TLS failure, or a connection that ended or was refused, is that server's answer
// to having none (with TLS 1.3 the server's "certificate required" alert may come after the
// handshake, so that how the connection ends is a matter of timing). Any other kind stays.
ConnectionFailure failureAfterClientCertificateRequest(ConnectionFailure kind);

// Whether a failure of this kind is the proxy's when the address went through one: a refusal, a
// name not found or no answer. A backend asks which proxy was in use only for these.
bool couldBeProxysFailure(ConnectionFailure kind);

// Whether the proxy in use itself took a connection when one through it failed. A proxy that
// did can still report that the server refused, could not be found or did not answer: a SOCKS
// proxy's reply says so with the same error as a direct connection's.
enum class ProxyReached { No, Yes };

// The report for a failure to connect while `proxyAddress` was the proxy in use for the address,
// as a proxy resolver gives it ("http://proxy.lan:3128", "socks5://[::1]:1080"; "direct://" or
// empty for none). Through a proxy that could not be reached, a refusal, a name not found or no
// answer are the proxy's: the connection went to it and to nothing else. Through one that was
// reached, and for any other failure, the failure is the server's, as for a direct connection.
FailureReport failureThroughProxy(ConnectionFailure kind, std::string_view proxyAddress,
                                  std::string_view engineMessage,
                                  ProxyReached reached = ProxyReached::No);

// The host and port of a proxy's address as the page names it (the host alone when the address
// names no port). Empty for "direct://" and for what is not a scheme://host address.
std::string proxyHostAndPort(std::string_view proxyAddress);

// A navigation that has not committed this long after it started is stopped and shown as
// TimedOut: a server that accepts the connection and never answers would otherwise leave the
// window waiting without end.
inline constexpr std::chrono::seconds kNavigationStallLimit{60};

// The page's path in the asset table (src/connection-failed.html).
inline constexpr std::string_view kConnectionFailedPath = "/connection-failed.html";

// The host of an http: or https: address as the page names it: lower case, with ":" and the
// port when the address names one other than the scheme's default. Empty for anything else.
std::string hostWithPort(std::string_view address);

// A failed http: or https: address, read once: what the page names, and whether "Try again"
// may load it again.
struct FailedAddress {
  std::string address;  // as the engine reported it
  std::string host;     // as hostWithPort gives it, never empty
  bool https = false;
};

// The address read as above; nothing when the page has nothing to say about it (not an http:
// or https: address with a host).
std::optional<FailedAddress> readFailedAddress(std::string_view address);

// The sentence the page shows under its heading.
std::string connectionFailureText(const FailureReport& report, std::string_view host);

// The page's address on the local origin for a failed navigation to `failedAddress`, or nothing
// when the page has nothing to say about it (not an http: or https: address with a host). The
// sentence travels as the query's `message` and, for an https: address only, the address itself
// as `address`, which is what "Try again" loads; both are percent-encoded data for the page's
// script, never markup. For NotSecure, `failedAddress` is the https: address that sent the web
// view on (secure_navigation.h), so that it is the one named and tried again.
std::optional<std::string> connectionFailedPageAddress(std::string_view localOrigin,
                                                       std::string_view failedAddress,
                                                       const FailureReport& report);
// The same for an address already read.
std::string connectionFailedPageAddress(std::string_view localOrigin, const FailedAddress& failed,
                                        const FailureReport& report);

// Whether `address` is the page on the local origin, whatever its query.
bool isConnectionFailedPage(std::string_view address, std::string_view localOrigin);

}  // namespace korvinel
