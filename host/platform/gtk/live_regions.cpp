// The live-region relay of the GTK backend (live_regions.h).
// Implements: the script in its own world, its message handler, the checks and the pacing of
// live_announcements.h, and the web view's announcements.
// Not here: what the script watches and hands over (live_region_script/live_regions.js).

#include "live_regions.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "../../asset_table.h"
#include "../../live_announcements.h"
#include "announce.h"
#include "gobject_ptr.h"

namespace korvinel::gtk {

// Generated from host/platform/gtk/live_region_script/ when the program is built.
const AssetTable& liveRegionScriptAssets();

namespace {

// The script world and the handler name, which the script uses too. Pages run in the main
// world, where neither exists.
constexpr const char* kWorld = "korvinel-live-regions";
constexpr const char* kHandler = "korvinelLiveRegions";
// The engine's own live-region handling: a WebKitFeature (webkit_settings_get_all_features) since
// WebKitGTK 2.54, "Turn on ARIA live-region management within WebKit", internal and off there.
// A release that turns it on takes live regions over, and the relay steps aside so that nothing
// is spoken twice. Up to 2.54 it is no sign: 2.54.3 with the feature turned on still sends a
// reader nothing over AT-SPI (its library has no Announcement signal), so there the relay speaks
// whatever the feature says.
constexpr std::string_view kEngineLiveRegionFeature = "IsAriaLiveRegionManagement";
constexpr unsigned kLastSilentEngineMajor = 2;
constexpr unsigned kLastSilentEngineMinor = 54;

struct Relay {
  GtkWidget* view;  // the web view, which owns the relay
  Announcer announce;
  AnnouncementPacer pacer;
  guint timer = 0;  // the pending announcement's, while one waits

  Relay(GtkWidget* webView, Announcer announcer) : view(webView), announce(announcer) {}
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  ~Relay() {
    if (timer) g_source_remove(timer);
  }
};

void scheduleDue(Relay& relay);

gboolean onDue(gpointer data) {
  auto& relay = *static_cast<Relay*>(data);
  relay.timer = 0;
  if (auto due = relay.pacer.takeDue(AnnouncementPacer::Clock::now())) {
    relay.announce(relay.view, *due);
  }
  scheduleDue(relay);
  return G_SOURCE_REMOVE;
}

void scheduleDue(Relay& relay) {
  const auto due = relay.pacer.pendingDue();
  if (!due || relay.timer) return;
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(*due - AnnouncementPacer::Clock::now());
  relay.timer =
      g_timeout_add(static_cast<guint>(std::max<long long>(wait.count(), 0)), onDue, &relay);
}

// The message's string property as UTF-8 bytes, or nothing when it is not a string. Taken as
// bytes with their length, so that a NUL inside cannot shorten what is checked.
std::optional<std::string> stringProperty(JSCValue* message, const char* name) {
  auto value = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value.get());
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data ? data : "", size);
}

// Anything but {priority, text} with a priority word and a text within the limits is ignored:
// the channel carries text to be spoken and nothing else.
void onMessage(WebKitUserContentManager*, JSCValue* message, gpointer data) {
  auto* relay = static_cast<Relay*>(g_object_get_data(G_OBJECT(data), kWorld));
  if (!relay || !message || !jsc_value_is_object(message)) return;
  const auto priority = stringProperty(message, "priority");
  const auto text = stringProperty(message, "text");
  if (!priority || !text) return;
  auto announcement = readAnnouncement(*priority, *text);
  if (!announcement) return;
  if (auto now = relay->pacer.offer(AnnouncementPacer::Clock::now(), std::move(*announcement))) {
    relay->announce(relay->view, *now);
  }
  scheduleDue(*relay);
}

// Whether a screen reader could hear anything: the accessibility bus is reached through the
// session bus (or named directly). Without either, GTK 4.18 looks for it again on every
// announcement, and the window stops drawing (seen with no session bus, where GIO falls back to
// dbus-launch); with nobody to hear, the relay adds nothing. The same lookup as GIO's, without
// its fallback: the variables, then the bus in the user's runtime folder.
bool readerCanListen() {
  if (g_getenv("AT_SPI_BUS_ADDRESS") || g_getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  g_autofree char* bus = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
  return g_file_test(bus, G_FILE_TEST_EXISTS);
}

bool engineSpeaksLiveRegions(WebKitSettings* settings) {
  const unsigned major = webkit_get_major_version();
  const unsigned minor = webkit_get_minor_version();
  if (major < kLastSilentEngineMajor ||
      (major == kLastSilentEngineMajor && minor <= kLastSilentEngineMinor)) {
    return false;
  }
  g_autoptr(WebKitFeatureList) features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const char* identifier = webkit_feature_get_identifier(feature);
    if (identifier && identifier == kEngineLiveRegionFeature) {
      return webkit_settings_get_feature_enabled(settings, feature);
    }
  }
  return false;
}

}  // namespace

Result<void> relayLiveRegions(WebKitWebView* webView, WebKitSettings* settings) {
  const Announcer announce = toolkitAnnouncer();
  if (!announce || !readerCanListen() || engineSpeaksLiveRegions(settings)) return {};
  const auto bytes = liveRegionScriptAssets().get("/live_regions.js");
  if (!bytes) return Error{"the live-region script live_regions.js is not embedded"};

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webView);
  if (!webkit_user_content_manager_register_script_message_handler(content, kHandler, kWorld)) {
    return Error{std::string("the live-region message handler ") + kHandler +
                 " could not be registered"};
  }
  auto* relay = new Relay(GTK_WIDGET(webView), announce);
  g_object_set_data_full(G_OBJECT(webView), kWorld, relay,
                         [](gpointer p) { delete static_cast<Relay*>(p); });
  const std::string signal = std::string("script-message-received::") + kHandler;
  connectWhileAlive(content, signal.c_str(), onMessage, webView);

  // Every frame: a region in a server's sub-frame (a player, a sign-in form) speaks too.
  const std::string source(bytes->begin(), bytes->end());
  g_autoptr(WebKitUserScript) script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  return {};
}

}  // namespace korvinel::gtk
