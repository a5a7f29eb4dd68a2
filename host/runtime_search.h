#pragma once
// Finding an installed web view runtime: the decisions, free of any platform call. The Windows
// backend reads the registry, the environment and the file system and hands what it read to
// these functions; they say which runtime to use, in which order to look, and why none fits.
//
// The records, channels, variables and policies are the runtime's published ones: the
// distribution and preview-channel guides, the group-policy list, and the reference of the
// version probe and of environment creation.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result.h"

namespace korvinel::runtime {

// A runtime version: four numbers, compared part by part.
struct Version {
  std::array<std::uint32_t, 4> parts{};
  auto operator<=>(const Version&) const = default;
};

// Exactly four dot-separated decimal numbers; a channel word after a blank is ignored
// ("131.0.2903.146 Beta"). Anything else is not a version.
std::optional<Version> parseVersion(std::wstring_view text);
std::wstring versionText(const Version& version);

// Older runtimes are skipped, as if none were installed, so that the user is told to install
// one. This is the first runtime with every interface the host's creation of the web view
// needs: ICoreWebView2Environment10 (controller options, which carry private mode) came with
// SDK 1.0.1210.39, whose release notes ask for runtime 101.0.1210.39 "for full API
// compatibility". Later interfaces the host asks for at run time and does without.
inline constexpr Version kVersionFloor{{101, 0, 1210, 39}};

enum class Channel { Stable, Beta, Dev, Canary };

// Most stable first, the default search order.
inline constexpr std::array<Channel, 4> kChannels{Channel::Stable, Channel::Beta, Channel::Dev,
                                                  Channel::Canary};

// A set of channels as the release-channel bits: stable 0x1, beta 0x2, dev 0x4, canary 0x8.
using ChannelSet = std::uint32_t;
inline constexpr ChannelSet kAllChannels = 0xF;
ChannelSet channelBit(Channel channel);

// The installer's identifier of the channel, the key under EdgeUpdate\ClientState.
std::wstring_view channelGuid(Channel channel);

// "<version>" for the stable runtime, "<version> <Word>" for the preview channels.
std::wstring versionString(const Version& version, Channel channel);

// The text form of a channel set: comma-separated numbers, 0 stable, 1 beta, 2 dev, 3 canary,
// in any order; an entry that is not one of them counts as stable. Blank text means no set.
std::optional<ChannelSet> parseReleaseChannels(std::wstring_view text);

enum class SearchKind { MostStableFirst, LeastStableFirst };

// "1" (blanks around it allowed) searches least stable first; any other text most stable
// first. Blank text means no choice.
std::optional<SearchKind> parseSearchKind(std::wstring_view text);

// Where an installation is recorded: machine-wide or for the current user.
enum class Scope { Machine, User };

struct Candidate {
  Channel channel;
  Scope scope;
  bool operator==(const Candidate&) const = default;
};

// The records to look at, in order: each allowed channel in the search order, machine-wide
// before per-user.
std::vector<Candidate> candidateOrder(ChannelSet channels, SearchKind kind);

// ---- Settings: the caller's choice, overridden by environment variables and policies --------

enum class PolicyHive { Machine, User };
using PolicyValue = std::variant<std::wstring, std::uint32_t>;

struct SettingSources {
  // The value of an environment variable, when it is set.
  std::function<std::optional<std::wstring>(std::wstring_view name)> environment;
  // The value named `applicationId` under the policy key of `setting`, when it exists.
  std::function<std::optional<PolicyValue>(PolicyHive hive, std::wstring_view setting,
                                           std::wstring_view applicationId)>
      policy;
  // The ids a policy value may be named by, most specific first: the app user model id when
  // the process has one, then the executable's file name. "*" is added where it is allowed.
  std::vector<std::wstring> applicationIds;
  // An elevated process takes neither environment variables nor the user's policies: a
  // program running with the user's ordinary rights can set both, and could make the
  // elevated one load a DLL of its choosing. The machine's policies still apply.
  bool elevated = false;
};

// Who chose a setting: the caller, an environment variable or a policy.
enum class SettingSource { Caller, Variable, Policy };

struct SearchSettings {
  std::optional<std::wstring> browserFolder;  // a fixed-version runtime folder
  std::wstring userDataFolder;                // empty: none could be determined
  SettingSource userDataSource = SettingSource::Caller;
  ChannelSet channels = kAllChannels;
  SearchKind kind = SearchKind::MostStableFirst;
  bool operator==(const SearchSettings&) const = default;
};

// Environment variables first; the policies (machine before user, most specific id first)
// only for what the environment leaves open; the caller's values for the rest. An elevated
// process skips the variables and the user's policies.
SearchSettings resolveSettings(SearchSettings caller, const SettingSources& sources);

// The profile folder to hand the runtime, from the resolved settings. Never empty and never
// relative: without one the runtime keeps the profile beside the program (which fails under
// Program Files and loses what the profile holds when the program moves). A relative one, from
// the caller, a variable or a policy, is taken from the program's folder, as the runtime's
// reference says of its profile folder argument (fromProgramFolder, windows_path.h). `whyMissing`
// says why the caller had no folder, for the error when nothing else names one.
Result<std::wstring> usableUserDataFolder(const SearchSettings& settings,
                                          std::string_view whyMissing,
                                          std::wstring_view programFolder);

// ---- The choice -----------------------------------------------------------------------------

enum class SearchFailure {
  NotFound,      // no runtime qualifies, or the given folder holds none
  NotSupported,  // the given folder is the browser's own, or a network path
};

// The runtime DLL inside a runtime folder (an installed version folder or a fixed-version
// folder), for a 64-bit process.
std::wstring runtimeDllPath(std::wstring_view runtimeFolder);

// The DLL of a fixed-version folder: a relative folder is taken from the executable's folder.
// Refuses the browser's own installation and network paths.
struct FixedFolder {
  std::wstring folder;
  std::wstring dll;
};
Result<FixedFolder, SearchFailure> fixedFolderDll(std::wstring_view folder,
                                                  std::wstring_view executableFolder);

// A fixed-version runtime's version, from its DLL's product version: NotFound when the text is
// not a version or the version is below the floor, as an installed one would be skipped.
Result<Version, SearchFailure> fixedRuntimeVersion(std::wstring_view productVersion);

struct InstalledRuntime {
  Candidate where;
  std::wstring folder;
  Version version;
  std::wstring dll;
  bool operator==(const InstalledRuntime&) const = default;
};

// The first candidate whose record names a version folder that holds the runtime DLL, with a
// version at or above the floor. `record` reads the folder a record names (nothing when the
// record or its value is missing); `fileExists` says whether a file is there.
std::optional<InstalledRuntime> findInstalledRuntime(
    const SearchSettings& settings,
    const std::function<std::optional<std::wstring>(const Candidate&)>& record,
    const std::function<bool(const std::wstring&)>& fileExists);

}  // namespace korvinel::runtime
