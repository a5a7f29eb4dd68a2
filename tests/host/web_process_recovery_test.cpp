// What the window loads after its web process ended, for sequences of deaths and loads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web_process_recovery.h"

namespace korvinel::tests {
namespace {

using namespace std::chrono_literals;
using Clock = WebProcessRecovery::Clock;

constexpr std::string_view kStart = "korvinel://localhost/";
constexpr std::string_view kServer = "https://media.example:8920/web/#/video";

// One event at a time since the start: a death while `shown` is on screen, or a finished load.
struct Event {
  std::chrono::milliseconds at;
  enum { Died, Loaded } kind;
  std::string_view shown = {};
  // For a death: what the window does.
  RecoveryStep step = RecoveryStep::ReloadShownPage;
  std::string_view url = {};
};

struct Sequence {
  const char* what;
  std::vector<Event> events;
};

TEST(WebProcessRecovery, ReloadsThenFallsBackThenGivesUp) {
  constexpr auto kDied = Event::Died;
  constexpr auto kLoaded = Event::Loaded;
  constexpr auto kReload = RecoveryStep::ReloadShownPage;
  constexpr auto kConnection = RecoveryStep::ShowConnectionPage;
  constexpr auto kGiveUp = RecoveryStep::GiveUp;
  const Sequence sequences[] = {
      {"the server's page comes back", {{0s, kDied, kServer, kReload, kServer}, {2s, kLoaded}}},
      {"the connection page comes back", {{0s, kDied, kStart, kReload, kStart}, {1s, kLoaded}}},
      {"a death before anything was shown loads the start page",
       {{0s, kDied, "", kReload, kStart}}},
      {"deaths far apart are each reloaded",
       {{0s, kDied, kServer, kReload, kServer},
        {2s, kLoaded},
        {13s, kDied, kServer, kReload, kServer},
        {15s, kLoaded},
        {60s, kDied, kServer, kReload, kServer}}},
      {"just past the settle time is not right away",
       {{0s, kDied, kServer, kReload, kServer},
        {2s, kLoaded},
        {12001ms, kDied, kServer, kReload, kServer}}},
      {"a death within the settle time after the reload loaded goes to the connection page",
       {{0s, kDied, kServer, kReload, kServer},
        {2s, kLoaded},
        {12s, kDied, kServer, kConnection, kStart}}},
      {"a death while the reload still loads goes to the connection page, however long it took",
       {{0s, kDied, kServer, kReload, kServer}, {40s, kDied, kServer, kConnection, kStart}}},
      {"the connection page dying right away too gives up",
       {{0s, kDied, kServer, kReload, kServer},
        {1s, kLoaded},
        {3s, kDied, kServer, kConnection, kStart},
        {4s, kLoaded},
        {5s, kDied, kStart, kGiveUp, ""}}},
      {"a crashing connection page gets its reload and a fresh start, then gives up",
       {{0s, kDied, kStart, kReload, kStart},
        {1s, kDied, kStart, kConnection, kStart},
        {2s, kDied, kStart, kGiveUp, ""}}},
      {"once the connection page has settled, a later death starts over",
       {{0s, kDied, kServer, kReload, kServer},
        {1s, kLoaded},
        {3s, kDied, kServer, kConnection, kStart},
        {4s, kLoaded},
        {30s, kDied, kServer, kReload, kServer}}},
      {"loads that no step started do not count as the step's",
       {{0s, kLoaded},
        {1s, kDied, kServer, kReload, kServer},
        {20s, kDied, kServer, kConnection, kStart}}},
  };
  for (const Sequence& sequence : sequences) {
    WebProcessRecovery recovery;
    const Clock::time_point start{};
    for (std::size_t i = 0; i < sequence.events.size(); ++i) {
      const Event& event = sequence.events[i];
      if (event.kind == Event::Loaded) {
        recovery.onLoadFinished(start + event.at);
        continue;
      }
      const Recovery got = recovery.onTerminated(start + event.at, event.shown, kStart);
      EXPECT_EQ(got.step, event.step) << sequence.what << ", event " << i;
      EXPECT_EQ(got.url, event.url) << sequence.what << ", event " << i;
    }
  }
}

}  // namespace
}  // namespace korvinel::tests
