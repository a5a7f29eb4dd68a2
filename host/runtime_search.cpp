/*
 * Turns settings, policy values and installation records into the choice of a web view runtime and
 * a profile folder. resolveSettings lays environment variables and policies over the caller's
 * values, reading both through Lookup. With the resolved settings, findInstalledRuntime walks the
 * list from candidateOrder and usableUserDataFolder settles the profile folder. For a
 * fixed-version folder, fixedFolderDll works out the DLL path and fixedRuntimeVersion judges that
 * DLL's product version. What the system holds arrives through arguments and callbacks, and
 * nothing is remembered between calls.
 */
#include "runtime_search.h"

#include <algorithm>

#include "utf8.h"
#include "windows_path.h"

namespace korvinel::runtime {

namespace {

// Only the space and the tab count as blank; text holding just a line break is not blank.
constexpr std::wstring_view kBlanks = L" \t";

// The result is a view into the argument's characters, so it must not outlive them. Text of blanks
// only gives an empty view.
std::wstring_view trimmed(std::wstring_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::wstring_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// A decimal number of digits only that fits 32 bits.
std::optional<std::uint32_t> parseNumber(std::wstring_view text) {
  // Without this test the loop would be skipped and empty text would read as 0, letting "1..2.3"
  // pass as a version.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (wchar_t c : text) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    // Tested after each digit, so value is at most 0xFFFFFFFF before the next multiplication and
    // cannot overflow 64 bits. 4294967295 is accepted, 4294967296 is not.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Four numbers and nothing else, as a version folder is named.
std::optional<Version> parseExactVersion(std::wstring_view text) {
  Version version;
  for (std::size_t i = 0; i < version.parts.size(); ++i) {
    const auto dot = text.find(L'.');
    const bool last = i + 1 == version.parts.size();
    // Every part but the last must be followed by a dot, and the last must not be. "1.2.3" fails
    // at its third part, which has no dot, and "1.2.3.4.5" at its fourth, which still has one.
    if (last != (dot == std::wstring_view::npos)) return std::nullopt;
    // For the last part dot is npos, so substr takes all the remaining text.
    auto part = parseNumber(text.substr(0, dot));
    if (!part) return std::nullopt;
    version.parts[i] = *part;
    text = last ? std::wstring_view() : text.substr(dot + 1);
  }
  return version;
}

using windows_path::asciiLower;
using windows_path::fromProgramFolder;
using windows_path::isAbsolutePath;
using windows_path::isSeparator;
using windows_path::lastPathPart;
using windows_path::startsWithDrive;
using windows_path::withoutTrailingSeparators;

// Text for a message; the names are ASCII, the paths anything Windows allows.
std::string utf8(std::wstring_view text) { return utf8FromWide(text); }

// ---- Setting lookups ------------------------------------------------------------------------

// The published names: the environment variable and the policy setting of each override.
constexpr std::wstring_view kFolderVariable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
constexpr std::wstring_view kUserDataVariable = L"WEBVIEW2_USER_DATA_FOLDER";
constexpr std::wstring_view kChannelsVariable = L"WEBVIEW2_RELEASE_CHANNELS";
constexpr std::wstring_view kSearchKindVariable = L"WEBVIEW2_CHANNEL_SEARCH_KIND";
constexpr std::wstring_view kPreferenceVariable = L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE";
constexpr std::wstring_view kFolderPolicy = L"BrowserExecutableFolder";
constexpr std::wstring_view kUserDataPolicy = L"UserDataFolder";
constexpr std::wstring_view kChannelsPolicy = L"ReleaseChannels";
constexpr std::wstring_view kSearchKindPolicy = L"ChannelSearchKind";
constexpr std::wstring_view kPreferencePolicy = L"ReleaseChannelPreference";

enum class Wildcard { Allowed, NotAllowed };

// Reads one setting at a time and keeps the rule for elevated processes in one place: variable()
// then finds nothing and policy() passes over the user's hive.
class Lookup {
 public:
  explicit Lookup(const SettingSources& sources) : m_sources(sources) {}

  // A variable that is set to something other than blanks.
  std::optional<std::wstring> variable(std::wstring_view name) const {
    if (!m_sources.environment || m_sources.elevated) return std::nullopt;
    auto value = m_sources.environment(name);
    // Blanks are trimmed only for this test; the value is returned as it was set.
    if (!value || trimmed(*value).empty()) return std::nullopt;
    return value;
  }

  // The first policy value that `accept` takes, machine before user, the most specific id
  // first; a value of the wrong type or a blank one is passed over.
  template <typename T>
  std::optional<T> policy(std::wstring_view setting, Wildcard wildcard,
                          const std::function<std::optional<T>(const PolicyValue&)>& accept) const {
    if (!m_sources.policy) return std::nullopt;
    std::vector<std::wstring> ids = m_sources.applicationIds;
    // Added last, so within a hive a value naming this program wins over one for all programs.
    if (wildcard == Wildcard::Allowed) ids.emplace_back(L"*");
    // The hive is the outer loop, so a machine value under "*" wins over a user value under the
    // program's own id.
    for (PolicyHive hive : {PolicyHive::Machine, PolicyHive::User}) {
      if (hive == PolicyHive::User && m_sources.elevated) continue;
      for (const std::wstring& id : ids) {
        if (id.empty()) continue;
        if (auto value = m_sources.policy(hive, setting, id))
          if (auto accepted = accept(*value)) return accepted;
      }
    }
    return std::nullopt;
  }

 private:
  // Held by reference: the sources must outlive the Lookup, as they do in resolveSettings.
  const SettingSources& m_sources;
};

std::optional<std::wstring> acceptText(const PolicyValue& value) {
  const auto* text = std::get_if<std::wstring>(&value);
  if (!text || trimmed(*text).empty()) return std::nullopt;
  return *text;
}

// Only text can name channels here; a numeric value is refused, and the policy search moves on to
// the next id.
std::optional<ChannelSet> acceptChannels(const PolicyValue& value) {
  const auto* text = std::get_if<std::wstring>(&value);
  return text ? parseReleaseChannels(*text) : std::nullopt;
}

// A number always decides, 1 for least stable first and any other for most stable first, while
// blank text is refused and lets the search go on.
std::optional<SearchKind> acceptSearchKind(const PolicyValue& value) {
  if (const auto* number = std::get_if<std::uint32_t>(&value))
    return *number == 1 ? SearchKind::LeastStableFirst : SearchKind::MostStableFirst;
  return parseSearchKind(std::get<std::wstring>(value));
}

}  // namespace

std::optional<Version> parseVersion(std::wstring_view text) {
  // Without a space find gives npos and the whole text is parsed. A leading space leaves nothing
  // before it, so such text is no version.
  return parseExactVersion(text.substr(0, text.find(L' ')));
}

std::wstring versionText(const Version& version) {
  std::wstring text;
  for (std::uint32_t part : version.parts) {
    // The text is empty only before the first part, so dots appear between parts and not in front.
    if (!text.empty()) text += L'.';
    text += std::to_wstring(part);
  }
  return text;
}

// Depends on the order of the Channel enumerators: Canary, the fourth, has the value 3 and gives 1
// << 3 = 0x8. Reordering them would change the meaning of every channel set.
ChannelSet channelBit(Channel channel) { return ChannelSet{1} << static_cast<int>(channel); }

std::wstring_view channelGuid(Channel channel) {
  // The installer's product identifiers of the runtime's channels (distribution guide). The
  // browser's own stable identifier is deliberately absent: it is never used.
  switch (channel) {
    case Channel::Stable:
      return L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    case Channel::Beta:
      return L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
    case Channel::Dev:
      return L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
    case Channel::Canary:
      return L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
  }
  return {};
}

std::wstring versionString(const Version& version, Channel channel) {
  switch (channel) {
    case Channel::Stable:
      return versionText(version);
    case Channel::Beta:
      return versionText(version) + L" Beta";
    case Channel::Dev:
      return versionText(version) + L" Dev";
    case Channel::Canary:
      return versionText(version) + L" Canary";
  }
  return versionText(version);
}

std::optional<ChannelSet> parseReleaseChannels(std::wstring_view text) {
  // Needed before the loop, which would count a blank entry as stable instead of reporting that no
  // set was given.
  if (trimmed(text).empty()) return std::nullopt;
  ChannelSet channels = 0;
  for (;;) {
    const auto comma = text.find(L',');
    const auto number = parseNumber(trimmed(text.substr(0, comma)));
    // The number is an index into kChannels. "2, 7" gives 0x4 for dev and 0x1 for the unknown 7,
    // together 0x5; "1," gives 0x3, because the empty entry after the comma counts as stable.
    channels |= number && *number < kChannels.size() ? channelBit(kChannels[*number])
                                                     : channelBit(Channel::Stable);
    if (comma == std::wstring_view::npos) break;
    text = text.substr(comma + 1);
  }
  return channels;
}

std::optional<SearchKind> parseSearchKind(std::wstring_view text) {
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  // Compared as text, not as a number, so "01" means most stable first.
  return text == L"1" ? SearchKind::LeastStableFirst : SearchKind::MostStableFirst;
}

std::vector<Candidate> candidateOrder(ChannelSet channels, SearchKind kind) {
  std::vector<Channel> order(kChannels.begin(), kChannels.end());
  // Only the channels are reversed; each one still lists its machine-wide record before the
  // per-user one.
  if (kind == SearchKind::LeastStableFirst) std::reverse(order.begin(), order.end());
  std::vector<Candidate> candidates;
  for (Channel channel : order) {
    // Walking the known channels means that bits above 0x8 have no effect, and an empty set gives
    // no candidates.
    if (!(channels & channelBit(channel))) continue;
    candidates.push_back({channel, Scope::Machine});
    candidates.push_back({channel, Scope::User});
  }
  return candidates;
}

SearchSettings resolveSettings(SearchSettings caller, const SettingSources& sources) {
  const Lookup lookup(sources);
  SearchSettings settings = std::move(caller);

  // A blank variable counts as unset, so the policy is still asked.
  if (auto folder = lookup.variable(kFolderVariable))
    settings.browserFolder = std::move(folder);
  else if (auto policy = lookup.policy<std::wstring>(kFolderPolicy, Wildcard::Allowed, acceptText))
    settings.browserFolder = std::move(policy);

  // A profile folder shared by every program ("*") would mix their data; it is not allowed.
  if (auto folder = lookup.variable(kUserDataVariable)) {
    settings.userDataFolder = std::move(*folder);
    // The source is kept so that usableUserDataFolder can name who chose the folder in its error
    // message.
    settings.userDataSource = SettingSource::Variable;
  } else if (auto policy =
                 lookup.policy<std::wstring>(kUserDataPolicy, Wildcard::NotAllowed, acceptText)) {
    settings.userDataFolder = std::move(*policy);
    settings.userDataSource = SettingSource::Policy;
  }

  std::optional<ChannelSet> channels;
  if (auto text = lookup.variable(kChannelsVariable)) channels = parseReleaseChannels(*text);
  // Any variable text that is not blank yields a set, even if its entries are unknown, so the
  // policy is asked only when the variable gave nothing.
  if (!channels)
    channels = lookup.policy<ChannelSet>(kChannelsPolicy, Wildcard::Allowed, acceptChannels);
  if (channels) settings.channels = *channels;

  // The newer setting before its legacy form, each from the environment before the policies.
  std::optional<SearchKind> kind;
  // Both variables are tried before either policy, so even the legacy variable wins over the newer
  // policy.
  for (std::wstring_view name : {kSearchKindVariable, kPreferenceVariable})
    if (!kind)
      if (auto text = lookup.variable(name)) kind = parseSearchKind(*text);
  for (std::wstring_view setting : {kSearchKindPolicy, kPreferencePolicy})
    if (!kind) kind = lookup.policy<SearchKind>(setting, Wildcard::Allowed, acceptSearchKind);
  if (kind) settings.kind = *kind;
  return settings;
}

Result<std::wstring> usableUserDataFolder(const SearchSettings& settings,
                                          std::string_view whyMissing,
                                          std::wstring_view programFolder) {
  const std::wstring_view folder = trimmed(settings.userDataFolder);
  std::string undetermined = "the profile folder could not be determined";
  if (folder.empty()) {
    if (!whyMissing.empty()) undetermined += ": " + std::string(whyMissing);
    return Error{std::move(undetermined)};
  }
  // When no full path comes back, the rest of the function only works out which message explains
  // it.
  if (auto full = fromProgramFolder(folder, programFolder)) return std::move(*full);
  std::string named;
  switch (settings.userDataSource) {
    case SettingSource::Variable:
      named = utf8(kUserDataVariable);
      break;
    case SettingSource::Policy:
      named = "the policy " + utf8(kUserDataPolicy);
      break;
    case SettingSource::Caller:
      named = "the program's setting";
      break;
  }
  // This case comes first because the message after it blames the program's folder, which is not
  // the reason when the path names a drive.
  if (startsWithDrive(folder))
    return Error{undetermined + ": " + named + " names \"" + utf8(folder) +
                 "\", a path relative to the current folder of its drive; a profile folder must "
                 "be a full path or relative to the program's folder"};
  return Error{undetermined + ": the program's folder \"" + utf8(programFolder) +
               "\" is not a full path, and " + named + " names a relative path, \"" + utf8(folder) +
               "\""};
}

std::wstring runtimeDllPath(std::wstring_view runtimeFolder) {
  // Trailing separators are dropped so that exactly one backslash joins the folder and the fixed
  // tail.
  return std::wstring(withoutTrailingSeparators(runtimeFolder)) +
         L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

Result<FixedFolder, SearchFailure> fixedFolderDll(std::wstring_view given,
                                                  std::wstring_view executableFolder) {
  // Works on a copy with every slash turned into a backslash, so the prefix and substring tests
  // below need to know only one separator.
  std::wstring folder(trimmed(given));
  std::replace(folder.begin(), folder.end(), L'/', L'\\');
  if (folder.empty()) return SearchFailure::NotFound;
  if (folder.starts_with(L"\\\\")) {
    // Only the long form of a local drive path; a share, "\\?\UNC\..." or a device is not
    // supported.
    const bool longLocal = folder.starts_with(L"\\\\?\\") && startsWithDrive(folder.substr(4));
    if (!longLocal) return SearchFailure::NotSupported;
  } else if (!startsWithDrive(folder) && !folder.starts_with(L"\\")) {
    // Reached only with neither a drive nor a leading backslash: "runtime" with the executable in
    // "C:\App" becomes "C:\App\runtime".
    folder = std::wstring(withoutTrailingSeparators(executableFolder)) + L"\\" + folder;
  }
  // The browser's own installation is not a runtime this program may use.
  if ((asciiLower(folder) + L"\\").find(L"\\edge\\application\\") != std::wstring::npos)
    return SearchFailure::NotSupported;
  // Must be built before folder is moved into the result. Whether the DLL exists is not checked
  // here.
  std::wstring dll = runtimeDllPath(folder);
  return FixedFolder{std::move(folder), std::move(dll)};
}

Result<Version, SearchFailure> fixedRuntimeVersion(std::wstring_view productVersion) {
  // Takes four numbers only, unlike parseVersion: "131.0.2903.146 Beta" ends as NotFound.
  const std::optional<Version> version = parseExactVersion(trimmed(productVersion));
  if (!version || *version < kVersionFloor) return SearchFailure::NotFound;
  return *version;
}

std::optional<InstalledRuntime> findInstalledRuntime(
    const SearchSettings& settings,
    const std::function<std::optional<std::wstring>(const Candidate&)>& record,
    const std::function<bool(const std::wstring&)>& fileExists) {
  // The first candidate that passes every test wins, not the highest version: with the default
  // order, a stable 120 is chosen over a beta 131.
  for (const Candidate& candidate : candidateOrder(settings.channels, settings.kind)) {
    const std::optional<std::wstring> folder = record(candidate);
    if (!folder || trimmed(*folder).empty()) continue;
    // The version comes from the name of the recorded folder; the DLL itself is not read.
    const std::optional<Version> version = parseExactVersion(lastPathPart(*folder));
    if (!version || *version < kVersionFloor) continue;
    std::wstring dll = runtimeDllPath(*folder);
    // Asked last, so the file system is consulted only for folders with an acceptable version. A
    // record whose DLL is gone does not end the search.
    if (!fileExists(dll)) continue;
    return InstalledRuntime{candidate, *folder, *version, std::move(dll)};
  }
  return std::nullopt;
}

}  // namespace korvinel::runtime
