#include <gtest/gtest.h>

#include <map>
#include <set>

#include "runtime_search.h"
#include "utf8.h"

namespace korvinel::runtime {
namespace {

// Test names and values are ASCII.
TEST(RuntimeVersion, ParsesFourNumbersAndIgnoresAChannelWord) {
  const struct {
    std::wstring_view text;
    std::optional<Version> expected;
  } cases[] = {
      {L"131.0.2903.146", Version{{131, 0, 2903, 146}}},
      {L"86.0.616.0", Version{{86, 0, 616, 0}}},
      {L"0.0.0.0", Version{{0, 0, 0, 0}}},
      {L"131.0.2903.146 Beta", Version{{131, 0, 2903, 146}}},
      {L"131.0.2903.146 canary", Version{{131, 0, 2903, 146}}},
      {L"4294967295.1.2.3", Version{{4294967295u, 1, 2, 3}}},
      {L"007.0.1.2", Version{{7, 0, 1, 2}}},
      {L"", std::nullopt},
      {L"131.0.2903", std::nullopt},
      {L"131.0.2903.146.1", std::nullopt},
      {L"131..2903.146", std::nullopt},
      {L"131.0.2903.", std::nullopt},
      {L".0.2903.146", std::nullopt},
      {L"131.0.2903.14a", std::nullopt},
      {L"131.0.-1.146", std::nullopt},
      {L"+131.0.2903.146", std::nullopt},
      {L" 131.0.2903.146", std::nullopt},
      {L"4294967296.0.0.0", std::nullopt},
      {L"Application", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseVersion(c.text), c.expected) << utf8FromWide(c.text);
}

TEST(RuntimeVersion, ComparesPartByPartAsNumbers) {
  const struct {
    std::wstring_view lower, higher;
  } cases[] = {
      {L"86.0.616.0", L"86.0.616.1"},
      {L"99.0.1150.55", L"100.0.1185.36"},  // numbers, not text
      {L"131.0.2903.9", L"131.0.2903.146"},
      {L"131.0.2903.146", L"132.0.0.0"},
      {L"131.0.2903.146", L"131.1.0.0"},
  };
  for (const auto& c : cases) {
    auto lower = parseVersion(c.lower), higher = parseVersion(c.higher);
    ASSERT_TRUE(lower && higher);
    EXPECT_LT(*lower, *higher);
    EXPECT_GT(*higher, *lower);
  }
  EXPECT_EQ(parseVersion(L"131.0.2903.146 Beta"), parseVersion(L"131.0.2903.146"));
  // The floor: runtime 101.0.1210.39, the first with ICoreWebView2Environment10 (the release
  // notes of SDK 1.0.1210.39).
  EXPECT_LT(*parseVersion(L"101.0.1210.38"), kVersionFloor);
  EXPECT_LT(*parseVersion(L"100.0.1185.39"), kVersionFloor);
  EXPECT_EQ(*parseVersion(L"101.0.1210.39"), kVersionFloor);
}

TEST(RuntimeVersion, StringCarriesTheChannelWordExceptForStable) {
  const Version version{{131, 0, 2903, 146}};
  EXPECT_EQ(versionString(version, Channel::Stable), L"131.0.2903.146");
  EXPECT_EQ(versionString(version, Channel::Beta), L"131.0.2903.146 Beta");
  EXPECT_EQ(versionString(version, Channel::Dev), L"131.0.2903.146 Dev");
  EXPECT_EQ(versionString(version, Channel::Canary), L"131.0.2903.146 Canary");
}

TEST(Channels, BitsAndInstallerIdentifiersAreThePublishedOnes) {
  const struct {
    Channel channel;
    ChannelSet bit;
    std::wstring_view guid;
  } cases[] = {
      {Channel::Stable, 0x1, L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
      {Channel::Beta, 0x2, L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
      {Channel::Dev, 0x4, L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
      {Channel::Canary, 0x8, L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(channelBit(c.channel), c.bit);
    EXPECT_EQ(channelGuid(c.channel), c.guid);
  }
}

TEST(Channels, SetFromItsTextForm) {
  const struct {
    std::wstring_view text;
    std::optional<ChannelSet> expected;
  } cases[] = {
      {L"0", 0x1},
      {L"1", 0x2},
      {L"2", 0x4},
      {L"3", 0x8},
      {L"0,1,2,3", 0xF},
      {L"3,1", 0xA},  // order is irrelevant
      {L"1,1", 0x2},
      {L" 2 , 3 ", 0xC},
      {L"4", 0x1},  // an entry that names no channel
                    // counts as stable
      {L"beta", 0x1},
      {L"-1,3", 0x9},
      {L"1,", 0x3},
      {L"99999999999,2", 0x5},
      {L"", std::nullopt},
      {L"  ", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseReleaseChannels(c.text), c.expected) << utf8FromWide(c.text);
}

TEST(Channels, SearchKindFromItsTextForm) {
  const struct {
    std::wstring_view text;
    std::optional<SearchKind> expected;
  } cases[] = {
      {L"1", SearchKind::LeastStableFirst},
      {L" 1 ", SearchKind::LeastStableFirst},
      {L"0", SearchKind::MostStableFirst},
      {L"2", SearchKind::MostStableFirst},
      {L"01", SearchKind::MostStableFirst},
      {L"yes", SearchKind::MostStableFirst},
      {L"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseSearchKind(c.text), c.expected) << utf8FromWide(c.text);
}

TEST(Channels, CandidatesInSearchOrderMachineBeforeUser) {
  using enum Channel;
  const Scope M = Scope::Machine, U = Scope::User;
  const struct {
    ChannelSet channels;
    SearchKind kind;
    std::vector<Candidate> expected;
  } cases[] = {
      {0xF,
       SearchKind::MostStableFirst,
       {{Stable, M},
        {Stable, U},
        {Beta, M},
        {Beta, U},
        {Dev, M},
        {Dev, U},
        {Canary, M},
        {Canary, U}}},
      {0xF,
       SearchKind::LeastStableFirst,
       {{Canary, M},
        {Canary, U},
        {Dev, M},
        {Dev, U},
        {Beta, M},
        {Beta, U},
        {Stable, M},
        {Stable, U}}},
      {0x1, SearchKind::MostStableFirst, {{Stable, M}, {Stable, U}}},
      {0xA, SearchKind::LeastStableFirst, {{Canary, M}, {Canary, U}, {Beta, M}, {Beta, U}}},
      {0x0, SearchKind::MostStableFirst, {}},
      {0xF0, SearchKind::MostStableFirst, {}},  // bits beyond the four channels name none
  };
  for (const auto& c : cases) EXPECT_EQ(candidateOrder(c.channels, c.kind), c.expected);
}

// ---- Settings -------------------------------------------------------------------------------

using Variables = std::map<std::wstring, std::wstring>;
// (hive, setting, application id) -> value
using Policies = std::map<std::tuple<PolicyHive, std::wstring, std::wstring>, PolicyValue>;

SettingSources sources(const Variables& variables, const Policies& policies) {
  SettingSources s;
  s.environment = [&variables](std::wstring_view name) -> std::optional<std::wstring> {
    auto found = variables.find(std::wstring(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  s.policy = [&policies](PolicyHive hive, std::wstring_view setting,
                         std::wstring_view id) -> std::optional<PolicyValue> {
    auto found = policies.find({hive, std::wstring(setting), std::wstring(id)});
    if (found == policies.end()) return std::nullopt;
    return found->second;
  };
  s.applicationIds = {L"Korvinel.Client", L"korvinel.exe"};
  return s;
}

SearchSettings callerDefaults() {
  SearchSettings caller;
  caller.userDataFolder = L"C:\\Users\\me\\AppData\\Local\\com.korvinel.client";
  return caller;
}

TEST(Settings, EnvironmentFirstThenPoliciesThenTheCaller) {
  constexpr auto M = PolicyHive::Machine;
  constexpr auto U = PolicyHive::User;
  const std::wstring profile = L"C:\\Users\\me\\AppData\\Local\\com.korvinel.client";
  struct Case {
    const char* name;
    Variables variables;
    Policies policies;
    std::optional<std::wstring> folder;
    std::wstring userData;
    ChannelSet channels;
    SearchKind kind;
  };
  const Case cases[] = {
      {"nothing set: the caller's values",
       {},
       {},
       std::nullopt,
       profile,
       0xF,
       SearchKind::MostStableFirst},
      {"every variable",
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\Fixed"},
        {L"WEBVIEW2_USER_DATA_FOLDER", L"D:\\Profile"},
        {L"WEBVIEW2_RELEASE_CHANNELS", L"1,2"},
        {L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1"}},
       {},
       L"D:\\Fixed",
       L"D:\\Profile",
       0x6,
       SearchKind::LeastStableFirst},
      {"a variable beats every policy",
       {{L"WEBVIEW2_RELEASE_CHANNELS", L"3"}},
       {{{M, L"ReleaseChannels", L"korvinel.exe"}, L"1"}},
       std::nullopt,
       profile,
       0x8,
       SearchKind::MostStableFirst},
      {"blank variables count as absent",
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L" "}, {L"WEBVIEW2_RELEASE_CHANNELS", L""}},
       {{{U, L"ReleaseChannels", L"*"}, L"2"}},
       std::nullopt,
       profile,
       0x4,
       SearchKind::MostStableFirst},
      {"machine policy before user policy",
       {},
       {{{U, L"BrowserExecutableFolder", L"korvinel.exe"}, L"U:\\Fixed"},
        {{M, L"BrowserExecutableFolder", L"*"}, L"M:\\Fixed"}},
       L"M:\\Fixed",
       profile,
       0xF,
       SearchKind::MostStableFirst},
      {"app user model id before the file name before *",
       {},
       {{{M, L"ReleaseChannels", L"*"}, L"0"},
        {{M, L"ReleaseChannels", L"korvinel.exe"}, L"1"},
        {{M, L"ReleaseChannels", L"Korvinel.Client"}, L"2"}},
       std::nullopt,
       profile,
       0x4,
       SearchKind::MostStableFirst},
      {"the file name before *",
       {},
       {{{U, L"ChannelSearchKind", L"*"}, std::uint32_t{0}},
        {{U, L"ChannelSearchKind", L"korvinel.exe"}, std::uint32_t{1}}},
       std::nullopt,
       profile,
       0xF,
       SearchKind::LeastStableFirst},
      {"the profile folder by name only, never by *",
       {},
       {{{M, L"UserDataFolder", L"*"}, L"X:\\Everyone"},
        {{U, L"UserDataFolder", L"korvinel.exe"}, L"U:\\Mine"}},
       std::nullopt,
       L"U:\\Mine",
       0xF,
       SearchKind::MostStableFirst},
      {"the profile folder policy by * alone is ignored",
       {},
       {{{M, L"UserDataFolder", L"*"}, L"X:\\Everyone"}},
       std::nullopt,
       profile,
       0xF,
       SearchKind::MostStableFirst},
      {"search kind as a number or a numeric string",
       {},
       {{{M, L"ChannelSearchKind", L"*"}, std::wstring(L"1")}},
       std::nullopt,
       profile,
       0xF,
       SearchKind::LeastStableFirst},
      {"a value of the wrong type is passed over",
       {},
       {{{M, L"ReleaseChannels", L"korvinel.exe"}, std::uint32_t{2}},
        {{M, L"BrowserExecutableFolder", L"korvinel.exe"}, std::uint32_t{7}},
        {{U, L"ReleaseChannels", L"*"}, L"3"}},
       std::nullopt,
       profile,
       0x8,
       SearchKind::MostStableFirst},
      {"the legacy order variable",
       {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
       {},
       std::nullopt,
       profile,
       0xF,
       SearchKind::LeastStableFirst},
      {"the newer order variable beats the legacy one",
       {{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"0"}, {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
       {},
       std::nullopt,
       profile,
       0xF,
       SearchKind::MostStableFirst},
      {"a legacy variable beats a policy",
       {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
       {{{M, L"ChannelSearchKind", L"*"}, std::uint32_t{0}}},
       std::nullopt,
       profile,
       0xF,
       SearchKind::LeastStableFirst},
      {"the legacy order policy",
       {},
       {{{U, L"ReleaseChannelPreference", L"korvinel.exe"}, std::uint32_t{1}}},
       std::nullopt,
       profile,
       0xF,
       SearchKind::LeastStableFirst},
      {"the newer order policy beats the legacy one",
       {},
       {{{U, L"ReleaseChannelPreference", L"korvinel.exe"}, std::uint32_t{1}},
        {{U, L"ChannelSearchKind", L"*"}, std::uint32_t{0}}},
       std::nullopt,
       profile,
       0xF,
       SearchKind::MostStableFirst},
  };
  for (const Case& c : cases) {
    const SearchSettings settings =
        resolveSettings(callerDefaults(), sources(c.variables, c.policies));
    EXPECT_EQ(settings.browserFolder, c.folder) << c.name;
    EXPECT_EQ(settings.userDataFolder, c.userData) << c.name;
    EXPECT_EQ(settings.channels, c.channels) << c.name;
    EXPECT_EQ(settings.kind, c.kind) << c.name;
  }
}

TEST(Settings, AnElevatedProcessTakesOnlyTheMachinesPolicies) {
  constexpr auto M = PolicyHive::Machine;
  constexpr auto U = PolicyHive::User;
  const Variables everyVariable = {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\Fixed"},
                                   {L"WEBVIEW2_USER_DATA_FOLDER", L"D:\\Profile"},
                                   {L"WEBVIEW2_RELEASE_CHANNELS", L"1"},
                                   {L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1"},
                                   {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}};
  const Policies userPolicies = {{{U, L"BrowserExecutableFolder", L"korvinel.exe"}, L"U:\\Fixed"},
                                 {{U, L"UserDataFolder", L"korvinel.exe"}, L"U:\\Profile"},
                                 {{U, L"ReleaseChannels", L"*"}, L"2"},
                                 {{U, L"ChannelSearchKind", L"*"}, std::uint32_t{1}}};
  Policies both = userPolicies;
  both.insert({{M, L"ReleaseChannels", L"korvinel.exe"}, L"3"});
  both.insert({{M, L"UserDataFolder", L"korvinel.exe"}, L"M:\\Profile"});

  for (bool elevated : {false, true}) {
    SettingSources fromUser = sources(everyVariable, userPolicies);
    fromUser.elevated = elevated;
    const SearchSettings settings = resolveSettings(callerDefaults(), fromUser);
    if (elevated) {
      EXPECT_EQ(settings, callerDefaults()) << "variables and user policies reach elevated";
    } else {
      EXPECT_EQ(settings.browserFolder, L"D:\\Fixed");
      EXPECT_EQ(settings.userDataSource, SettingSource::Variable);
      EXPECT_EQ(settings.kind, SearchKind::LeastStableFirst);
    }
  }
  SettingSources withMachine = sources(everyVariable, both);
  withMachine.elevated = true;
  const SearchSettings settings = resolveSettings(callerDefaults(), withMachine);
  EXPECT_EQ(settings.browserFolder, std::nullopt);
  EXPECT_EQ(settings.userDataFolder, L"M:\\Profile");
  EXPECT_EQ(settings.userDataSource, SettingSource::Policy);
  EXPECT_EQ(settings.channels, 0x8u);
  EXPECT_EQ(settings.kind, SearchKind::MostStableFirst);
}

TEST(Settings, TheCallersChannelChoiceStandsWhenNothingOverridesIt) {
  SearchSettings caller = callerDefaults();
  caller.channels = 0x2;
  caller.kind = SearchKind::LeastStableFirst;
  EXPECT_EQ(resolveSettings(caller, sources({}, {})), caller);
  EXPECT_EQ(resolveSettings(caller, SettingSources{}), caller);
}

// ---- The choice -----------------------------------------------------------------------------

TEST(FixedFolder, ResolvesTheDllAndRefusesWhatIsNotARuntime) {
  const std::wstring exe = L"C:\\Program Files\\Korvinel\\";
  const std::wstring dll = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  const struct {
    std::wstring_view given;
    std::optional<std::wstring> folder;  // nothing: refused
    SearchFailure failure = SearchFailure::NotSupported;
  } cases[] = {
      {L"D:\\Runtime\\131.0.2903.146", L"D:\\Runtime\\131.0.2903.146"},
      {L"D:\\Runtime\\131.0.2903.146\\", L"D:\\Runtime\\131.0.2903.146\\"},
      {L"D:/Runtime/fixed", L"D:\\Runtime\\fixed"},
      {L"runtime", L"C:\\Program Files\\Korvinel\\runtime"},
      {L"..\\shared\\runtime", L"C:\\Program Files\\Korvinel\\..\\shared\\runtime"},
      {L"\\Runtime", L"\\Runtime"},
      {L"\\\\?\\D:\\Runtime", L"\\\\?\\D:\\Runtime"},
      {L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\131.0.2903.146", std::nullopt},
      {L"C:\\Program Files (x86)\\Microsoft\\EDGE\\application", std::nullopt},
      {L"\\\\server\\share\\runtime", std::nullopt},
      {L"//server/share/runtime", std::nullopt},
      {L"\\\\?\\UNC\\server\\share\\runtime", std::nullopt},
      {L"\\\\.\\pipe\\runtime", std::nullopt},
      {L"  ", std::nullopt, SearchFailure::NotFound},
  };
  for (const auto& c : cases) {
    const auto result = fixedFolderDll(c.given, exe);
    const std::string name = utf8FromWide(c.given);
    if (c.folder) {
      ASSERT_TRUE(result.ok()) << name;
      EXPECT_EQ(result.value().folder, *c.folder) << name;
      EXPECT_EQ(result.value().dll, runtimeDllPath(*c.folder)) << name;
    } else {
      ASSERT_FALSE(result.ok()) << name;
      EXPECT_EQ(result.failure(), c.failure) << name;
    }
  }
  EXPECT_EQ(runtimeDllPath(L"D:\\Runtime\\"), L"D:\\Runtime" + dll);
  EXPECT_EQ(runtimeDllPath(L"D:\\Runtime"), L"D:\\Runtime" + dll);
}

TEST(InstalledRuntime, FirstQualifyingCandidateWins) {
  using enum Channel;
  const Scope M = Scope::Machine, U = Scope::User;
  const std::wstring root = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\";
  const std::wstring user = L"C:\\Users\\me\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\";
  struct Record {
    Candidate where;
    std::wstring folder;
  };
  struct Case {
    const char* name;
    std::vector<Record> records;
    std::set<std::wstring> withoutDll;  // folders whose DLL is missing
    ChannelSet channels;
    SearchKind kind;
    std::optional<Candidate> expected;
  };
  const Case cases[] = {
      {"stable machine-wide",
       {{{Stable, M}, root + L"131.0.2903.146"}},
       {},
       0xF,
       SearchKind::MostStableFirst,
       Candidate{Stable, M}},
      {"per-user only",
       {{{Stable, U}, user + L"131.0.2903.146"}},
       {},
       0xF,
       SearchKind::MostStableFirst,
       Candidate{Stable, U}},
      {"machine before user",
       {{{Stable, U}, user + L"132.0.0.1"}, {{Stable, M}, root + L"131.0.2903.146"}},
       {},
       0xF,
       SearchKind::MostStableFirst,
       Candidate{Stable, M}},
      {"a stale empty machine record beside a live user one",
       {{{Stable, M}, L""}, {{Stable, U}, user + L"131.0.2903.146"}},
       {},
       0xF,
       SearchKind::MostStableFirst,
       Candidate{Stable, U}},
      {"only beta, default channels",
       {{{Beta, M}, root + L"132.0.2957.11"}},
       {},
       0xF,
       SearchKind::MostStableFirst,
       Candidate{Beta, M}},
      {"only beta, stable alone allowed",
       {{{Beta, M}, root + L"132.0.2957.11"}},
       {},
       0x1,
       SearchKind::MostStableFirst,
       std::nullopt},
      {"least stable first picks canary",
       {{{Stable, M}, root + L"131.0.2903.146"}, {{Canary, U}, user + L"133.0.3000.0"}},
       {},
       0xF,
       SearchKind::LeastStableFirst,
       Candidate{Canary, U}},
      {"most stable first picks stable",
       {{{Stable, M}, root + L"131.0.2903.146"}, {{Canary, U}, user + L"133.0.3000.0"}},
       {},
       0xF,
       SearchKind::MostStableFirst,
       Candidate{Stable, M}},
      {"a version folder without the DLL is skipped",
       {{{Stable, M}, root + L"131.0.2903.146"}, {{Dev, M}, root + L"133.0.1.0"}},
       {root + L"131.0.2903.146"},
       0xF,
       SearchKind::MostStableFirst,
       Candidate{Dev, M}},
      // The floor: the first runtime with ICoreWebView2Environment10.
      {"a version below the floor is skipped",
       {{{Stable, M}, root + L"101.0.1210.38"}, {{Stable, U}, user + L"101.0.1210.39"}},
       {},
       0xF,
       SearchKind::MostStableFirst,
       Candidate{Stable, U}},
      {"a folder not named as a version is skipped",
       {{{Stable, M}, root + L"latest"}, {{Beta, U}, user + L"132.0.2957.11\\"}},
       {},
       0xF,
       SearchKind::MostStableFirst,
       Candidate{Beta, U}},
      {"blank records", {{{Stable, M}, L"  "}}, {}, 0xF, SearchKind::MostStableFirst, std::nullopt},
      {"nothing installed", {}, {}, 0xF, SearchKind::MostStableFirst, std::nullopt},
      {"no channel allowed",
       {{{Stable, M}, root + L"131.0.2903.146"}},
       {},
       0x0,
       SearchKind::MostStableFirst,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SearchSettings settings;
    settings.channels = c.channels;
    settings.kind = c.kind;
    auto record = [&c](const Candidate& where) -> std::optional<std::wstring> {
      for (const Record& r : c.records)
        if (r.where == where) return r.folder;
      return std::nullopt;
    };
    auto exists = [&c](const std::wstring& dll) {
      for (const Record& r : c.records)
        if (dll == runtimeDllPath(r.folder)) return !c.withoutDll.contains(r.folder);
      return false;
    };
    const auto found = findInstalledRuntime(settings, record, exists);
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->where, *c.expected) << c.name;
    EXPECT_EQ(found->dll, runtimeDllPath(found->folder)) << c.name;
    EXPECT_EQ(found->folder, record(*c.expected).value()) << c.name;
  }
}

TEST(FixedFolder, VersionFromTheDllAtOrAboveTheFloor) {
  const struct {
    std::wstring_view productVersion;
    std::optional<Version> version;  // nothing: not found
  } cases[] = {
      {L"131.0.2903.146", Version{{131, 0, 2903, 146}}},
      {L" 101.0.1210.39 ", Version{{101, 0, 1210, 39}}},
      {L"101.0.1210.38", std::nullopt},
      {L"100.0.1185.39", std::nullopt},
      {L"86.0.616.0", std::nullopt},
      {L"131.0.2903", std::nullopt},
      {L"131.0.2903.146 Beta", std::nullopt},
      {L"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = fixedRuntimeVersion(c.productVersion);
    ASSERT_EQ(result.ok(), c.version.has_value()) << utf8FromWide(c.productVersion);
    if (c.version)
      EXPECT_EQ(result.value(), *c.version) << utf8FromWide(c.productVersion);
    else
      EXPECT_EQ(result.failure(), SearchFailure::NotFound) << utf8FromWide(c.productVersion);
  }
}

TEST(ProfileFolder, NeverEmptyNorRelativeAndTheErrorSaysWhy) {
  const std::string undetermined = "the profile folder could not be determined";
  const std::wstring program = L"Z:\\opt\\korvinel";
  const struct {
    std::wstring folder;
    SettingSource source;
    std::string_view whyMissing;
    std::optional<std::wstring> used;  // nothing: the error below
    std::string error;
  } cases[] = {
      {L"C:\\Users\\me\\AppData\\Local\\com.korvinel.client", SettingSource::Caller, "",
       L"C:\\Users\\me\\AppData\\Local\\com.korvinel.client", ""},
      {L"  D:\\Profiles\\korvinel ", SettingSource::Variable, "", L"D:\\Profiles\\korvinel", ""},
      {L"\\\\server\\profiles\\me", SettingSource::Policy, "", L"\\\\server\\profiles\\me", ""},
      {L"", SettingSource::Caller, "the local application data folder: not found", std::nullopt,
       undetermined + ": the local application data folder: not found"},
      {L"  ", SettingSource::Caller, "", std::nullopt, undetermined},
      {L"profiles\\korvinel", SettingSource::Variable, "", L"Z:\\opt\\korvinel\\profiles\\korvinel",
       ""},
      {L"\\profiles", SettingSource::Policy, "", L"Z:\\profiles", ""},
      {L"profile", SettingSource::Caller, "", L"Z:\\opt\\korvinel\\profile", ""},
      {L"C:profile", SettingSource::Variable, "", std::nullopt,
       undetermined + ": WEBVIEW2_USER_DATA_FOLDER names \"C:profile\", a path relative to the "
                      "current folder of its drive; a profile folder must be a full path or "
                      "relative to the program's folder"},
      {L"D:profile", SettingSource::Policy, "", std::nullopt,
       undetermined + ": the policy UserDataFolder names \"D:profile\", a path relative to the "
                      "current folder of its drive; a profile folder must be a full path or "
                      "relative to the program's folder"},
  };
  for (const auto& c : cases) {
    SearchSettings settings;
    settings.userDataFolder = c.folder;
    settings.userDataSource = c.source;
    const auto result = usableUserDataFolder(settings, c.whyMissing, program);
    ASSERT_EQ(result.ok(), c.used.has_value()) << utf8FromWide(c.folder);
    if (c.used)
      EXPECT_EQ(result.value(), *c.used) << utf8FromWide(c.folder);
    else
      EXPECT_EQ(result.error(), c.error) << utf8FromWide(c.folder);
  }
  SearchSettings settings;
  settings.userDataFolder = L"profile";
  settings.userDataSource = SettingSource::Caller;
  EXPECT_EQ(usableUserDataFolder(settings, "", L"").error(),
            undetermined +
                ": the program's folder \"\" is not a full path, and the program's "
                "setting names a relative path, \"profile\"");
}

TEST(InstalledRuntime, VersionComesFromTheFolderName) {
  const std::wstring folder = L"C:\\EdgeWebView\\Application\\131.0.2903.146\\";
  const auto found = findInstalledRuntime(
      SearchSettings{}, [&](const Candidate&) { return std::optional<std::wstring>(folder); },
      [](const std::wstring&) { return true; });
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, (Version{{131, 0, 2903, 146}}));
  EXPECT_EQ(found->dll,
            L"C:\\EdgeWebView\\Application\\131.0.2903.146\\EBWebView\\x64\\"
            L"EmbeddedBrowserWebView.dll");
}

}  // namespace
}  // namespace korvinel::runtime
