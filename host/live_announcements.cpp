// Reading and pacing the live-region texts of live_announcements.h.

#include "live_announcements.h"

#include <cstdint>
#include <utility>

#include "utf8.h"

namespace korvinel {

namespace {

// Where the UTF-8 sequence that begins with `lead` ends: 1 to 4 bytes. Only called on text
// that is known to be well-formed.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// White space and the C0 and C1 controls, which a reader would either skip or spell out, all
// become one space between words.
bool isSeparator(std::string_view character) {
  if (character.size() == 1) {
    const auto c = static_cast<unsigned char>(character[0]);
    return c <= 0x20 || c == 0x7F;
  }
  // U+0080 to U+009F, U+00A0 (no-break space), U+2028, U+2029.
  if (character.size() == 2) {
    const auto first = static_cast<unsigned char>(character[0]);
    const auto second = static_cast<unsigned char>(character[1]);
    return first == 0xC2 && second <= 0xA0;
  }
  return character == "\u2028" || character == "\u2029";
}

// Collapses separators and cuts to kMaxSpokenCharacters, as readAnnouncement says.
std::string spokenText(std::string_view text) {
  std::string out;
  std::size_t characters = 0;
  std::size_t lastSpace = std::string::npos;  // byte offset of the last kept space
  std::size_t charactersAtLastSpace = 0;
  bool pendingSpace = false;
  bool cut = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequenceLength(static_cast<unsigned char>(text[i]));
    const std::string_view character = text.substr(i, length);
    i += length;
    if (isSeparator(character)) {
      pendingSpace = !out.empty();
      continue;
    }
    const std::size_t needed = pendingSpace ? 2 : 1;
    if (characters + needed > kMaxSpokenCharacters) {
      cut = true;
      break;
    }
    if (pendingSpace) {
      lastSpace = out.size();
      charactersAtLastSpace = characters;
      out += ' ';
      ++characters;
      pendingSpace = false;
    }
    out += character;
    ++characters;
  }
  if (!cut) return out;
  // One character is kept for the ellipsis.
  if (characters == kMaxSpokenCharacters) {
    std::size_t last = out.size() - 1;
    while ((static_cast<unsigned char>(out[last]) & 0xC0) == 0x80) --last;
    out.resize(last);
    --characters;
  }
  if (lastSpace != std::string::npos && charactersAtLastSpace * 5 >= kMaxSpokenCharacters * 4) {
    out.resize(lastSpace);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "\u2026";
}

}  // namespace

std::optional<Announcement> readAnnouncement(std::string_view priority, std::string_view text) {
  AnnouncementPriority level;
  if (priority == "polite") {
    level = AnnouncementPriority::Polite;
  } else if (priority == "assertive") {
    level = AnnouncementPriority::Assertive;
  } else {
    return std::nullopt;
  }
  if (text.size() > kMaxMessageBytes || utf8Lossy(text) != text) return std::nullopt;
  std::string spoken = spokenText(text);
  if (spoken.empty()) return std::nullopt;
  return Announcement{level, std::move(spoken)};
}

bool AnnouncementPacer::takeToken(Clock::time_point now) {
  while (m_tokens < kBurst && now >= m_nextToken) {
    ++m_tokens;
    m_nextToken += kRefill;
  }
  if (m_tokens == 0) return false;
  if (m_tokens == kBurst) m_nextToken = now + kRefill;
  --m_tokens;
  return true;
}

std::optional<Announcement> AnnouncementPacer::offer(Clock::time_point now,
                                                     Announcement announcement) {
  if (!m_pending && takeToken(now)) return announcement;
  const bool outranked = m_pending && m_pending->priority == AnnouncementPriority::Assertive &&
                         announcement.priority == AnnouncementPriority::Polite;
  if (!outranked) m_pending = std::move(announcement);
  return takeDue(now);
}

std::optional<AnnouncementPacer::Clock::time_point> AnnouncementPacer::pendingDue() const {
  if (!m_pending) return std::nullopt;
  return m_nextToken;
}

std::optional<Announcement> AnnouncementPacer::takeDue(Clock::time_point now) {
  if (!m_pending || !takeToken(now)) return std::nullopt;
  return std::exchange(m_pending, std::nullopt);
}

}  // namespace korvinel
