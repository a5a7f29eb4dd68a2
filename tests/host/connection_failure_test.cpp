// The page shown for a failed navigation to a server: the host it names, its sentence for each
// kind of failure, and the address that carries both to it.

#include <gtest/gtest.h>

#include "connection_failure.h"
#include "page_store.h"

namespace korvinel::tests {
namespace {

constexpr std::string_view kOrigin = "korvinel://localhost";

TEST(HostWithPort, IsTheHostAndANamedPort) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://127.0.0.1:9/", "127.0.0.1:9"},
      {"https://Media.Example/web/", "media.example"},
      {"https://media.example:443/", "media.example"},  // the scheme's own port is no port
      {"https://media.example:80/", "media.example:80"},
      {"http://nas.local:8096/", "nas.local:8096"},
      {"https://user:secret@nas.invalid:8920/x?y#z", "nas.invalid:8920"},
      {"https://[::1]:8920/", "[::1]:8920"},
      {"HTTPS://NAS.EXAMPLE/", "nas.example"},
      // Nothing the page could name.
      {"korvinel://localhost/", ""},
      {"file:///etc/passwd", ""},
      {"ftp://files.example/", ""},
      {"https://", ""},
      {"https://host:99999/", ""},
      {"", ""},
  };
  for (const auto& [address, host] : cases) EXPECT_EQ(hostWithPort(address), host) << address;
}

TEST(ConnectionFailureText, SaysWhatHappenedForEachKind) {
  const struct {
    ConnectionFailure kind;
    std::string_view expected;
  } cases[] = {
      {ConnectionFailure::NothingAnswered,
       "Nothing answered at nas.example:8920. Check that your Korvinel server is running and "
       "that this device can reach it."},
      {ConnectionFailure::NameNotFound,
       "nas.example:8920 could not be found. Check the address, or connect this device to your "
       "private network first."},
      {ConnectionFailure::TimedOut, "nas.example:8920 took too long to answer."},
      {ConnectionFailure::ClientCertificateAsked,
       "nas.example:8920 asks this device for a client certificate, which Korvinel does not "
       "send."},
      {ConnectionFailure::CertificateForOtherName,
       "nas.example:8920 presented a certificate issued for a different name. Connect with the "
       "name on its certificate, or fix the server's certificate."},
      {ConnectionFailure::CertificateOutOfDate,
       "nas.example:8920 presented a certificate that has expired or is not yet valid. Check "
       "the server's certificate and this device's date and time."},
      {ConnectionFailure::CertificateRevoked,
       "nas.example:8920 presented a certificate that has been revoked."},
      {ConnectionFailure::Untrusted,
       "nas.example:8920 did not present a certificate that this device trusts. Korvinel "
       "connects only to servers with a trusted HTTPS certificate."},
      {ConnectionFailure::NoSecureConnection,
       "nas.example:8920 did not complete a secure connection. Check that the address names "
       "the server's HTTPS port and that the server offers a current version of TLS."},
      {ConnectionFailure::ProxyNotAnswering,
       "The proxy server proxy.lan:3128 did not answer. Check this device's proxy settings."},
      {ConnectionFailure::NotSecure,
       "nas.example:8920 sent Korvinel to an address that is not secure. Korvinel connects only "
       "over HTTPS: check the HTTPS settings of your server or its proxy."},
      {ConnectionFailure::Other,
       "The connection to nas.example:8920 failed: Not allowed to use restricted network port"},
  };
  for (const auto& c : cases) {
    const FailureReport report{c.kind, "Not allowed to use restricted network port",
                               "proxy.lan:3128"};
    EXPECT_EQ(connectionFailureText(report, "nas.example:8920"), c.expected);
  }
}

TEST(TlsFailure, NamesTheFirstFaultThatHasASentenceOfItsOwn) {
  using F = ConnectionFailure;
  const struct {
    TlsFaults faults;
    F expected;
  } cases[] = {
      {{}, F::Untrusted},  // an unknown authority, or any fault without a sentence of its own
      {{.revoked = true}, F::CertificateRevoked},
      {{.outOfDate = true}, F::CertificateOutOfDate},
      {{.otherName = true}, F::CertificateForOtherName},
      {{.clientCertificateAsked = true}, F::ClientCertificateAsked},
      // Several at once: the first in the order client certificate, name, date, revocation.
      {{.outOfDate = true, .revoked = true}, F::CertificateOutOfDate},
      {{.otherName = true, .outOfDate = true}, F::CertificateForOtherName},
      {{.otherName = true, .outOfDate = true, .revoked = true}, F::CertificateForOtherName},
      {{.clientCertificateAsked = true, .otherName = true, .outOfDate = true, .revoked = true},
       F::ClientCertificateAsked},
      // A handshake that failed for another reason than the certificate (no TLS on the port,
      // nothing agreed) is no certificate fault; a certificate fault found on the way is.
      {{.handshake = true}, F::NoSecureConnection},
      {{.revoked = true, .handshake = true}, F::CertificateRevoked},
      {{.clientCertificateAsked = true, .handshake = true}, F::ClientCertificateAsked},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tlsFailure(c.faults), c.expected)
        << c.faults.clientCertificateAsked << c.faults.otherName << c.faults.outOfDate
        << c.faults.revoked << c.faults.handshake;
  }
}

// Once the server asked for a client certificate, however its connection then ends is its
// answer to getting none; what never reached it, or was never its answer, stays.
TEST(FailureAfterClientCertificateRequest, NamesTheRequestForEndsOfTheConnection) {
  using F = ConnectionFailure;
  const std::pair<F, F> cases[] = {
      {F::NoSecureConnection, F::ClientCertificateAsked},
      {F::Untrusted, F::ClientCertificateAsked},
      {F::CertificateOutOfDate, F::ClientCertificateAsked},
      {F::Other, F::ClientCertificateAsked},  // the connection closed or reset
      {F::NothingAnswered, F::ClientCertificateAsked},
      {F::ClientCertificateAsked, F::ClientCertificateAsked},
      {F::NameNotFound, F::NameNotFound},
      {F::TimedOut, F::TimedOut},
      {F::ProxyNotAnswering, F::ProxyNotAnswering},
      {F::NotSecure, F::NotSecure},
  };
  for (const auto& [kind, expected] : cases) {
    EXPECT_EQ(failureAfterClientCertificateRequest(kind), expected) << static_cast<int>(kind);
  }
}

TEST(FailureThroughProxy, BlamesTheProxyOnlyForWhatOnlyItCouldHaveDone) {
  using F = ConnectionFailure;
  const struct {
    F kind;
    std::string_view proxy;
    F expected;
    std::string_view named;
  } cases[] = {
      {F::NothingAnswered, "http://127.0.0.1:9/", F::ProxyNotAnswering, "127.0.0.1:9"},
      {F::NameNotFound, "http://Proxy.LAN:3128", F::ProxyNotAnswering, "proxy.lan:3128"},
      {F::TimedOut, "socks5://[fd00::1]:1080", F::ProxyNotAnswering, "[fd00::1]:1080"},
      {F::NothingAnswered, "http://user:secret@proxy.lan:3128", F::ProxyNotAnswering,
       "proxy.lan:3128"},  // its password is never shown
      // GLib connects to port 0 when the proxy's address names none: only the host is known.
      {F::NothingAnswered, "http://proxy.lan", F::ProxyNotAnswering, "proxy.lan"},
      // No proxy in use: the server's own failure.
      {F::NothingAnswered, "direct://", F::NothingAnswered, ""},
      {F::NothingAnswered, "", F::NothingAnswered, ""},
      {F::NameNotFound, "not an address", F::NameNotFound, ""},
      // Past the proxy: what the server's certificate or answer did stays the server's.
      {F::Untrusted, "http://proxy.lan:3128", F::Untrusted, ""},
      {F::CertificateOutOfDate, "http://proxy.lan:3128", F::CertificateOutOfDate, ""},
      {F::Other, "http://proxy.lan:3128", F::Other, ""},
  };
  for (const auto& c : cases) {
    const FailureReport report = failureThroughProxy(c.kind, c.proxy, "engine says");
    EXPECT_EQ(report.kind, c.expected) << c.proxy;
    EXPECT_EQ(report.proxy, c.named) << c.proxy;
    EXPECT_EQ(report.engineMessage, c.expected == F::ProxyNotAnswering ? "" : "engine says");
  }
}

// A proxy that took the connection did its part: a SOCKS proxy's reply that the server refused,
// could not be found or did not answer is the server's failure, named as for a direct
// connection.
TEST(FailureThroughProxy, NamesTheServerBehindAProxyThatWasReached) {
  using F = ConnectionFailure;
  const struct {
    F kind;
    ProxyReached reached;
    F expected;
  } cases[] = {
      {F::NothingAnswered, ProxyReached::Yes, F::NothingAnswered},
      {F::NameNotFound, ProxyReached::Yes, F::NameNotFound},
      {F::TimedOut, ProxyReached::Yes, F::TimedOut},
      {F::NothingAnswered, ProxyReached::No, F::ProxyNotAnswering},
      {F::NameNotFound, ProxyReached::No, F::ProxyNotAnswering},
      {F::TimedOut, ProxyReached::No, F::ProxyNotAnswering},
      {F::Untrusted, ProxyReached::No, F::Untrusted},
  };
  for (const auto& c : cases) {
    const FailureReport report =
        failureThroughProxy(c.kind, "socks5://127.0.0.1:1080", "engine says", c.reached);
    EXPECT_EQ(report.kind, c.expected) << static_cast<int>(c.kind);
    EXPECT_EQ(report.proxy, c.expected == F::ProxyNotAnswering ? "127.0.0.1:1080" : "");
  }
}

TEST(ConnectionFailureText, CutsALongEngineMessageAtACharacter) {
  const std::string message = std::string(499, 'a') + "é and more";  // é straddles the cut
  const std::string text = connectionFailureText({ConnectionFailure::Other, message, {}}, "h");
  EXPECT_EQ(text, "The connection to h failed: " + std::string(499, 'a') + "…");
  EXPECT_EQ(connectionFailureText({ConnectionFailure::Other, "bad \xff byte", {}}, "h"),
            "The connection to h failed: bad \xEF\xBF\xBD byte");
}

TEST(ConnectionFailedPageAddress, CarriesTheSentenceAndTheHttpsAddressAsData) {
  const struct {
    std::string_view failed;
    ConnectionFailure kind;
    std::optional<std::string_view> page;
  } cases[] = {
      {"https://127.0.0.1:9/", ConnectionFailure::NothingAnswered,
       "korvinel://localhost/connection-failed.html?message=Nothing%20answered%20at%20127.0.0.1%"
       "3A9.%20Check%20that%20your%20Korvinel%20server%20is%20running%20and%20that%20this%"
       "20device%20can%20reach%20it.&address=https%3A%2F%2F127.0.0.1%3A9%2F"},
      // Markup, quotes, "&" and "#" in the address stay inside their parameter.
      {"https://nas.invalid/a<b>\"'&x=1#frag", ConnectionFailure::TimedOut,
       "korvinel://localhost/connection-failed.html?message=nas.invalid%20took%20too%20long%"
       "20to%20answer.&address=https%3A%2F%2Fnas.invalid%2Fa%3Cb%3E%22%27%26x%3D1%23frag"},
      // Only an https: address is ever offered again.
      {"http://nas.example:8096/", ConnectionFailure::TimedOut,
       "korvinel://localhost/connection-failed.html?message=nas.example%3A8096%20took%20too%"
       "20long%20to%20answer."},
      // Nothing to say about the program's own pages or other schemes.
      {"korvinel://localhost/", ConnectionFailure::Other, std::nullopt},
      {"javascript:alert(1)", ConnectionFailure::Other, std::nullopt},
      {"data:text/html,hi", ConnectionFailure::Other, std::nullopt},
      {"https://nas.example:8096/", ConnectionFailure::NoSecureConnection,
       "korvinel://localhost/connection-failed.html?message=nas.example%3A8096%20did%20not%"
       "20complete%20a%20secure%20connection.%20Check%20that%20the%20address%20names%20the%"
       "20server%27s%20HTTPS%20port%20and%20that%20the%20server%20offers%20a%20current%"
       "20version%20of%20TLS.&address=https%3A%2F%2Fnas.example%3A8096%2F"},
      // Refused for going on to plain HTTP: the https: address that sent it on is the one named
      // and the one tried again.
      {"https://nas.example/login", ConnectionFailure::NotSecure,
       "korvinel://localhost/connection-failed.html?message=nas.example%20sent%20Korvinel%20to%"
       "20an%20address%20that%20is%20not%20secure.%20Korvinel%20connects%20only%20over%20HTTPS%"
       "3A%20check%20the%20HTTPS%20settings%20of%20your%20server%20or%20its%20proxy.&address="
       "https%3A%2F%2Fnas.example%2Flogin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connectionFailedPageAddress(kOrigin, c.failed, {c.kind, "", ""}), c.page) << c.failed;
  }
  // An address longer than the connection page ever hands over is not offered again.
  const std::string huge = "https://h/" + std::string(70000, 'a');
  const auto page = connectionFailedPageAddress(kOrigin, huge, {ConnectionFailure::Other, "x", ""});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->find("&address="), std::string::npos);
}

// Read once, the address gives what the page names and whether it is offered again, whatever
// the case of its scheme.
TEST(ReadFailedAddress, NamesTheHostAndOffersOnlyHttpsAgain) {
  const struct {
    std::string_view address;
    std::optional<std::pair<std::string_view, bool>> read;  // host, https
  } cases[] = {
      {"https://NAS.example:8920/web", std::pair{"nas.example:8920", true}},
      {"HTTPS://nas.example:443/", std::pair{"nas.example", true}},
      {"Http://nas.example:80/", std::pair{"nas.example", false}},
      {"http://nas.example:443/", std::pair{"nas.example:443", false}},
      {"httpx://nas.example/", std::nullopt},
      {"https:nas.example", std::nullopt},
      {"korvinel://localhost/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<FailedAddress> failed = readFailedAddress(c.address);
    ASSERT_EQ(failed.has_value(), c.read.has_value()) << c.address;
    if (!failed) continue;
    EXPECT_EQ(failed->address, c.address);
    EXPECT_EQ(failed->host, c.read->first) << c.address;
    EXPECT_EQ(failed->https, c.read->second) << c.address;
  }
}

TEST(IsConnectionFailedPage, IsThePageOnTheLocalOriginOnly) {
  const std::pair<std::string_view, bool> cases[] = {
      {"korvinel://localhost/connection-failed.html?message=x", true},
      {"korvinel://localhost/connection-failed.html", true},
      {"korvinel://localhost/connection-failed.html#x", true},
      {"korvinel://localhost/", false},
      {"korvinel://localhost/connection-failed.htmlx", false},
      {"https://evil.example/connection-failed.html", false},
      {"korvinel://localhost.evil/connection-failed.html", false},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(isConnectionFailedPage(address, kOrigin), expected) << address;
  }
}

// The address names a page of the built-in table, not the connection page that answers any
// unknown path.
TEST(ConnectionFailedPageAddress, NamesTheBuiltInPage) {
  const PageStore store(builtinAssets(), std::string(kOrigin));
  const auto page = connectionFailedPageAddress(kOrigin, "https://nas.example/",
                                                {ConnectionFailure::Untrusted, "", ""});
  ASSERT_TRUE(page);
  const Response response = store.respond(*page);
  const std::string body(response.body.begin(), response.body.end());
  EXPECT_EQ(response.status, 200);
  EXPECT_NE(body.find("<h1>Couldn't connect to your server</h1>"), std::string::npos);
}

}  // namespace
}  // namespace korvinel::tests
