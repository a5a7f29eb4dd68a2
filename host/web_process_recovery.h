#pragma once
// What a window does when its web view's page process ends on its own (the kernel's
// out-of-memory killer, a crash). The engine then keeps the last frame on screen and takes no
// input, so a window left alone looks alive and is frozen for good. The window loads the page
// that was shown again; when the page dies again right away it goes back to the connection page,
// as on a fresh start; when even that dies right away, it stops.
//
// "Right away" is while the page loaded by the last step is still loading, or within
// kSettleTime after it finished: a page that takes the process down as it loads, or as soon as
// it runs, would otherwise be loaded again and again.

#include <chrono>
#include <string>
#include <string_view>

namespace korvinel {

enum class RecoveryStep {
  ReloadShownPage,     // the page that was shown: the server's, or the connection page
  ShowConnectionPage,  // the start page, as on a fresh start
  GiveUp,              // the connection page died right away too: the window ends with a report
};

struct Recovery {
  RecoveryStep step;
  std::string url;  // what to load; empty for GiveUp
};

class WebProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kSettleTime{10};

  // The web process ended at `now` while `shownUrl` was the page shown (empty when none had
  // been committed yet); `startUrl` is the connection page.
  Recovery onTerminated(Clock::time_point now, std::string_view shownUrl,
                        std::string_view startUrl);

  // A page finished loading (or failed to) at `now`. Only the load started by the last step
  // counts; loads while no step is pending are ignored.
  void onLoadFinished(Clock::time_point now);

 private:
  int m_streak = 0;  // deaths in a row, each right after the previous step
  bool m_stepLoading = false;
  Clock::time_point m_stepLoaded{};
};

}  // namespace korvinel
