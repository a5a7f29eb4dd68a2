#pragma once
// HTTPS is never given up at the top level: a top-level navigation of the web view, a server's
// redirect included, goes to an http: address only when that address is the local origin.
// A server (or its proxy) that sends the client on to plain HTTP would otherwise get the
// user's password sent in the clear. Each backend applies the rule where its engine lets it
// refuse a navigation before anything is sent, and shows the failure page
// (connection_failure.h, NotSecure) for the https: address that sent it on.

#include <string>
#include <string_view>

namespace korvinel {

// Whether a top-level navigation may go to `address`: anything but http:, which only the local
// origin (`localOrigin`, as origin.h writes it) may use. An address that does not parse is left
// to the engine, which loads nothing from it.
bool mayNavigateTopLevel(std::string_view address, std::string_view localOrigin);

// One top-level navigation at a time, from its start through each redirect of the server: the
// verdict for each address it reaches, and, when it is refused, the https: address to name and
// try again.
class TopLevelNavigation {
 public:
  explicit TopLevelNavigation(std::string localOrigin);

  struct Verdict {
    bool allowed = true;
    // When refused: the last https: address of the navigation, or the https: page it left when
    // it never reached one. Empty when neither is https: (the local origin's own pages).
    std::string sender;
  };

  // A new navigation to `address`, leaving the page at `from` (empty when there is none).
  Verdict start(std::string_view address, std::string_view from);
  // The server redirected the navigation under way to `address`.
  Verdict redirect(std::string_view address);
  // The navigation under way was refused at an http: address that the engine does not report
  // (its own rule refused a server's redirect): the verdict as for that address.
  Verdict refusedUnderWay() const;

 private:
  Verdict step(std::string_view address);

  std::string m_localOrigin;
  std::string m_lastSecure;  // of the navigation under way
};

// Whether `address` is an https: address.
bool isHttpsAddress(std::string_view address);

}  // namespace korvinel
