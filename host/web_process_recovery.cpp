// When the web process ends on its own: load the page again, then the connection page, then stop.

#include "web_process_recovery.h"

namespace korvinel {

Recovery WebProcessRecovery::onTerminated(Clock::time_point now, std::string_view shownUrl,
                                          std::string_view startUrl) {
  const bool rightAway = m_streak > 0 && (m_stepLoading || now - m_stepLoaded <= kSettleTime);
  m_streak = rightAway ? m_streak + 1 : 1;
  m_stepLoading = true;
  switch (m_streak) {
    case 1:
      return {RecoveryStep::ReloadShownPage, std::string(shownUrl.empty() ? startUrl : shownUrl)};
    case 2:
      return {RecoveryStep::ShowConnectionPage, std::string(startUrl)};
    default:
      m_stepLoading = false;
      return {RecoveryStep::GiveUp, {}};
  }
}

void WebProcessRecovery::onLoadFinished(Clock::time_point now) {
  if (!m_stepLoading) return;
  m_stepLoading = false;
  m_stepLoaded = now;
}

}  // namespace korvinel
