// Live-region texts as the relay reads them, and the pace at which they are spoken.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "live_announcements.h"

namespace korvinel::tests {
namespace {

using namespace std::chrono_literals;
using Clock = AnnouncementPacer::Clock;
constexpr auto kPolite = AnnouncementPriority::Polite;
constexpr auto kAssertive = AnnouncementPriority::Assertive;

struct ReadCase {
  const char* what;
  std::string priority;
  std::string text;
  // Nothing means that the whole message is refused; no row expects an announcement with empty
  // text.
  std::optional<Announcement> expected;
};

TEST(LiveAnnouncements, ReadsOnlyWellFormedMessages) {
  const std::string words(60, 'w');  // a word of 60 letters
  std::string sentence;              // 320 characters: words of four letters and spaces
  while (sentence.size() < 320) sentence += "word ";
  // The size limit counts bytes and includes the limit itself: this text is read and then
  // shortened, while one byte more refuses the message outright.
  const std::string maxBytes(kMaxMessageBytes, 'x');
  // A shortened text has at most 300 characters, the ellipsis included, so up to 299 of its own
  // remain. In the long sentence each word and its space take five characters, putting spaces at
  // indexes 289, 294 and 299. The last one within the first 299 characters is at 294, so 294
  // characters are kept and the text ends on a whole word. Without any space the cut falls at 299.
  // White space includes the no-break space and U+2028; a run of it, with any control characters
  // inside, becomes one space, and none is left at either end.
  const ReadCase cases[] = {
      {"polite", "polite", "Saved.", Announcement{kPolite, "Saved."}},
      {"assertive", "assertive", "Playback failed", Announcement{kAssertive, "Playback failed"}},
      {"another word", "off", "Saved.", std::nullopt},
      {"a word in capitals", "POLITE", "Saved.", std::nullopt},
      {"no word", "", "Saved.", std::nullopt},
      {"only white space", "polite", " \n\t\u00a0 ", std::nullopt},
      {"empty", "polite", "", std::nullopt},
      {"white space and controls collapse", "polite", "\n  New\tepisode:\r\n\x01 Pilot\u2028 ",
       Announcement{kPolite, "New episode: Pilot"}},
      {"a lone continuation byte", "polite", "Saved \x80", std::nullopt},
      {"an overlong encoding", "polite", "\xC0\xAF", std::nullopt},
      {"a surrogate", "polite", "\xED\xA0\x80", std::nullopt},
      {"a truncated sequence", "polite", "caf\xC3", std::nullopt},
      {"other scripts and emoji", "polite", "Gespeichert · 保存しました 🎬",
       Announcement{kPolite, "Gespeichert · 保存しました 🎬"}},
      {"at the message limit", "polite", maxBytes,
       Announcement{kPolite, maxBytes.substr(0, kMaxSpokenCharacters - 1) + "\u2026"}},
      {"over the message limit", "polite", maxBytes + "x", std::nullopt},
      {"a long sentence is cut at a space", "polite", sentence,
       Announcement{kPolite, sentence.substr(0, 294) + "\u2026"}},
      {"a text without spaces is cut at the limit", "polite",
       words + words + words + words + words + words,
       Announcement{kPolite, (words + words + words + words + words).substr(0, 299) + "\u2026"}},
      {"exactly the limit is kept", "polite", std::string(kMaxSpokenCharacters, 'a'),
       Announcement{kPolite, std::string(kMaxSpokenCharacters, 'a')}},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(readAnnouncement(row.priority, row.text), row.expected) << row.what;
  }
}

TEST(LiveAnnouncements, CutsByCharactersNotBytes) {
  std::string text;
  // In UTF-8 each of these letters takes two bytes, so the text is 400 characters but 800 bytes. A
  // limit counted in bytes would keep about half as many letters as expected below.
  for (int i = 0; i < 400; ++i) text += "é";
  const auto read = readAnnouncement("polite", text);
  ASSERT_TRUE(read);
  std::string expected;
  for (std::size_t i = 0; i + 1 < kMaxSpokenCharacters; ++i) expected += "é";
  EXPECT_EQ(read->text, expected + "\u2026");
}

// One step: at `at`, either an offer (with what is spoken at once) or the pacer's timer firing
// (with what is spoken then).
struct Step {
  // Counted from the start of the sequence, not from the step before.
  std::chrono::milliseconds at;
  std::optional<Announcement> offered;  // nothing: the timer fires
  std::optional<Announcement> spoken;
  // Left out of a row, it says that nothing may be pending after the step; the loop checks that
  // too.
  std::optional<std::chrono::milliseconds> due = std::nullopt;  // pending's due time after it
};

struct Sequence {
  const char* what;
  std::vector<Step> steps;
};

Announcement polite(const char* text) { return {kPolite, text}; }
Announcement assertive(const char* text) { return {kAssertive, text}; }

// The rows describe a store of three tokens that regains one every 500 ms and never holds more
// than three. A text that finds a token is spoken at once; otherwise it waits in a single pending
// place, where a later text replaces it unless that would put a polite one over an assertive one.
// Replacing does not move the due time.
TEST(LiveAnnouncements, PacesFloodsAndKeepsTheLatest) {
  const std::nullopt_t none = std::nullopt;
  // In "two a second after the burst", the token of 500 ms is used at once by "4". "5" comes at
  // 600 and waits until 1000, not 1100, because refills keep to the first text's clock and not to
  // the latest one spoken. After five quiet seconds ten tokens would have come, but the store is
  // full at three, so "7" has to wait until 5500.
  const Sequence sequences[] = {
      {"a burst of three goes at once, the fourth waits a refill",
       {{0ms, polite("1"), polite("1")},
        {0ms, polite("2"), polite("2")},
        {0ms, polite("3"), polite("3")},
        {0ms, polite("4"), none, 500ms},
        {500ms, none, polite("4")}}},
      {"a later text takes the pending one's place; tokens come on the first one's clock",
       {{0ms, polite("1"), polite("1")},
        {10ms, polite("2"), polite("2")},
        {20ms, polite("3"), polite("3")},
        {30ms, polite("4"), none, 500ms},
        {40ms, polite("5"), none, 500ms},
        {500ms, none, polite("5")}}},
      {"the timer early takes nothing",
       {{0ms, polite("1"), polite("1")},
        {0ms, polite("2"), polite("2")},
        {0ms, polite("3"), polite("3")},
        {0ms, polite("4"), none, 500ms},
        {499ms, none, none, 500ms},
        {500ms, none, polite("4")}}},
      {"an assertive text takes a pending polite one's place",
       {{0ms, polite("1"), polite("1")},
        {0ms, polite("2"), polite("2")},
        {0ms, polite("3"), polite("3")},
        {0ms, polite("4"), none, 500ms},
        {100ms, assertive("Failed"), none, 500ms},
        {500ms, none, assertive("Failed")}}},
      {"a polite text does not displace a pending assertive one",
       {{0ms, polite("1"), polite("1")},
        {0ms, polite("2"), polite("2")},
        {0ms, polite("3"), polite("3")},
        {0ms, assertive("Failed"), none, 500ms},
        {100ms, polite("4"), none, 500ms},
        {500ms, none, assertive("Failed")}}},
      {"two a second after the burst",
       {{0ms, polite("1"), polite("1")},
        {0ms, polite("2"), polite("2")},
        {0ms, polite("3"), polite("3")},
        {500ms, polite("4"), polite("4")},
        {600ms, polite("5"), none, 1000ms},
        {1000ms, none, polite("5")},
        {1100ms, polite("6"), none, 1500ms}}},
      {"a quiet page gets its whole burst back",
       {{0ms, polite("1"), polite("1")},
        {0ms, polite("2"), polite("2")},
        {0ms, polite("3"), polite("3")},
        {5s, polite("4"), polite("4")},
        {5s, polite("5"), polite("5")},
        {5s, polite("6"), polite("6")},
        {5s, polite("7"), none, 5500ms}}},
  };
  for (const auto& sequence : sequences) {
    AnnouncementPacer pacer;
    // The pacer is handed each time as an argument, so any fixed point serves as the start and the
    // test runs without sleeping.
    const Clock::time_point start{};
    for (const auto& step : sequence.steps) {
      const auto now = start + step.at;
      // A step without an offer stands for the timer, which may fire early: at 499 ms takeDue
      // gives nothing and the text stays pending.
      const auto spoken = step.offered ? pacer.offer(now, *step.offered) : pacer.takeDue(now);
      EXPECT_EQ(spoken, step.spoken) << sequence.what << ", at " << step.at.count() << " ms";
      const auto due = pacer.pendingDue();
      if (step.due) {
        // An assertion and not an expectation, because the next line reads the value.
        ASSERT_TRUE(due) << sequence.what << ", at " << step.at.count() << " ms";
        EXPECT_EQ(*due, start + *step.due) << sequence.what << ", at " << step.at.count() << " ms";
      } else {
        EXPECT_FALSE(due) << sequence.what << ", at " << step.at.count() << " ms";
      }
    }
  }
}

// A page that changes its region a hundred times a second for ten seconds, with the timer
// firing when it is due: what is spoken stays within the burst and the refill rate, and the
// last text is the last one spoken.
TEST(LiveAnnouncements, AFloodGetsTheRateAndItsLastText) {
  AnnouncementPacer pacer;
  const Clock::time_point start{};
  std::vector<std::string> spoken;
  // Offers come every 10 ms from 0 to 10000. "0", "1" and "2" use up the burst; "3" waits for 500
  // ms and is replaced again and again until "49" is spoken there.
  for (int i = 0; i <= 1000; ++i) {
    const auto now = start + std::chrono::milliseconds(10 * i);
    // The timer goes before the offer of the same moment and is handed its own due time. In the
    // other order, the new text could take the pending one's place just as that one was due.
    if (auto due = pacer.pendingDue(); due && *due <= now) {
      if (auto next = pacer.takeDue(*due)) spoken.push_back(next->text);
    }
    if (auto now_spoken = pacer.offer(now, polite(std::to_string(i).c_str())))
      spoken.push_back(now_spoken->text);
  }
  // After the last offer "1000" is still pending, due at 10500. Speaking it brings the total to 3
  // + 20 + 1 = 24, the upper bound below.
  while (auto due = pacer.pendingDue()) {
    if (auto next = pacer.takeDue(*due)) spoken.push_back(next->text);
  }
  // Ten seconds: the burst of three, then one each half second.
  EXPECT_LE(spoken.size(), 3u + 20u + 1u);
  // The lower bound shows that the pacer does not hold back more than it must; one that went
  // silent under a flood would pass the upper bound alone.
  EXPECT_GE(spoken.size(), 3u + 20u - 1u);
  EXPECT_EQ(spoken.back(), "1000");
}

}  // namespace
}  // namespace korvinel::tests
