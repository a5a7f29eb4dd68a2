#pragma once
// What the Linux client speaks for a page's live regions, where the engine speaks nothing of
// them: the texts the page side of the relay hands over, read strictly, cut to what a reader
// can speak, and paced so that a page that floods its regions cannot flood the reader.
//
// The page side is a script of the client's own in a script world that pages cannot reach, but
// the texts come from the page, so each message is taken as untrusted: a priority word and a
// well-formed UTF-8 text within kMaxMessageBytes, or nothing.
//
// Pacing is a token bucket: kBurst announcements may go at once, and one more each kRefill
// after that, so a flood gets at most two a second after its first three. A reader takes about
// a second to speak a short message, so faster texts would only pile up in its queue (polite)
// or cut each other off (assertive). An announcement that finds no token waits as the one
// pending announcement and goes as soon as a token comes; a later one takes its place, since a
// region's latest text is what is true now, except that a polite text never displaces a pending
// assertive one.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvinel {

enum class AnnouncementPriority {
  Polite,     // aria-live="polite": spoken when the reader is idle
  Assertive,  // aria-live="assertive": may interrupt what is being spoken
};

struct Announcement {
  AnnouncementPriority priority;
  std::string text;
  friend bool operator==(const Announcement&, const Announcement&) = default;
};

// A message longer than this is not one the relay's script sends (it cuts texts to 1000
// characters, at most 4000 bytes): it is ignored rather than cut.
inline constexpr std::size_t kMaxMessageBytes = 4096;
// What is spoken of one text, in characters: some twenty seconds at a reader's usual rate (about
// fifteen characters a second), room for a few sentences; a longer text is better read by moving
// to it than heard as one announcement.
inline constexpr std::size_t kMaxSpokenCharacters = 300;

// One message of the page side: `priority` "polite" or "assertive" and the text. Nothing when
// the word is another, the text is not well-formed UTF-8, longer than kMaxMessageBytes, or
// nothing but white space. Runs of white space and control characters become one space; a text
// longer than kMaxSpokenCharacters is cut at the last space within its last fifth, or else at
// the limit, and ends with "…".
std::optional<Announcement> readAnnouncement(std::string_view priority, std::string_view text);

class AnnouncementPacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kBurst = 3;
  static constexpr std::chrono::milliseconds kRefill{500};

  // What to speak now: `announcement` when a token is there, else nothing (it is then held as
  // the pending one, or dropped when a pending assertive one outranks it).
  std::optional<Announcement> offer(Clock::time_point now, Announcement announcement);

  // When the pending announcement can go; nothing when none is pending.
  std::optional<Clock::time_point> pendingDue() const;

  // The pending announcement, when its token has come by `now`.
  std::optional<Announcement> takeDue(Clock::time_point now);

 private:
  bool takeToken(Clock::time_point now);

  int m_tokens = kBurst;
  Clock::time_point m_nextToken{};  // when the next token comes, while fewer than kBurst
  std::optional<Announcement> m_pending;
};

}  // namespace korvinel
