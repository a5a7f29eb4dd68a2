// Which page counts as local, and what the grant lets each page run.

#include <gtest/gtest.h>

#include "bridge/permissions.h"

namespace korvinel::bridge {
namespace {

const std::vector<std::string> kSchemes = {"korvinel", "korvinel-bridge"};

struct LocalCase {
  const char* url;
  const char* localOrigin;
  bool local;
};

class IsLocalPage : public testing::TestWithParam<LocalCase> {};

TEST_P(IsLocalPage, Decides) {
  const LocalCase& c = GetParam();
  EXPECT_EQ(isLocalPage(c.url, c.localOrigin, kSchemes), c.local) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IsLocalPage,
    testing::Values(
        // The local origin itself, in both platform forms.
        LocalCase{"http://korvinel.localhost/", "http://korvinel.localhost", true},
        LocalCase{"http://korvinel.localhost/index.html?x=1#top", "http://korvinel.localhost",
                  true},
        LocalCase{"korvinel://localhost/", "korvinel://localhost", true},
        LocalCase{"KORVINEL://LocalHost/a", "korvinel://localhost", true},
        // A registered word + ".localhost" over http or https.
        LocalCase{"https://korvinel.localhost/", "korvinel://localhost", true},
        LocalCase{"http://korvinel-bridge.localhost/x", "korvinel://localhost", true},
        LocalCase{"http://KORVINEL.LOCALHOST./", "korvinel://localhost", true},
        LocalCase{"http://korvinel.localhost:8080/", "korvinel://localhost", true},
        // Look-alikes and remote pages.
        LocalCase{"ftp://korvinel.localhost/", "korvinel://localhost", false},
        LocalCase{"korvinel-bridge://localhost/", "korvinel://localhost", false},
        LocalCase{"https://korvinel.localhost.evil.example/", "http://korvinel.localhost", false},
        LocalCase{"https://korvinel.localhost@evil.example/", "http://korvinel.localhost", false},
        LocalCase{"https://evil.example\\@korvinel.localhost/", "http://korvinel.localhost", false},
        LocalCase{"http://evil.example\\@korvinel.localhost/", "http://korvinel.localhost", false},
        LocalCase{"http://other.localhost/", "http://korvinel.localhost", false},
        LocalCase{"http://localhost/", "http://korvinel.localhost", false},
        LocalCase{"https://media.example/", "http://korvinel.localhost", false},
        LocalCase{"https://127.0.0.1:8443/", "http://korvinel.localhost", false},
        LocalCase{"about:blank", "http://korvinel.localhost", false},
        LocalCase{"", "http://korvinel.localhost", false}));

struct VerdictCase {
  const char* command;
  const char* pageUrl;
  bool withGrant;  // the empty grant of the program, or a sample grant that allows two commands
  Verdict verdict;
};

class PermissionTable : public testing::TestWithParam<VerdictCase> {};

TEST_P(PermissionTable, Decides) {
  const VerdictCase& c = GetParam();
  auto commands = registerBuiltinCommands();
  ASSERT_TRUE(commands) << commands.error();
  const PermissionGrant empty;
  PermissionGrant sample;
  sample.allowedCommands = {"window:drag", "window:toggle_maximize", "path:join"};
  sample.deniedCommands = {"window:toggle_maximize"};
  sample.remoteUrls = {"https://media.example"};
  const PermissionCheck check{commands.value(), c.withGrant ? sample : empty,
                              "http://korvinel.localhost", kSchemes};
  EXPECT_EQ(check.check(c.command, c.pageUrl), c.verdict) << c.command << " from " << c.pageUrl;
}

constexpr const char* kLocal = "http://korvinel.localhost/";
constexpr const char* kServer = "https://media.example/web/";

INSTANTIATE_TEST_SUITE_P(
    Table, PermissionTable,
    testing::Values(
        // The program's empty grant refuses every built-in command, local page or not.
        VerdictCase{"window:drag", kLocal, false, Verdict::NotAllowed},
        VerdictCase{"window:drag", kServer, false, Verdict::NotAllowed},
        VerdictCase{"event:listen", kServer, false, Verdict::NotAllowed},
        VerdictCase{"window:toggle_maximize", kLocal, false, Verdict::NotAllowed},
        // Only the channel service's command bypasses the grant.
        VerdictCase{"channel:fetch", kServer, false, Verdict::Allowed},
        VerdictCase{"channel:fetch", kLocal, false, Verdict::Allowed},
        // Names no group registers, the absent tray group and near misses included, are refused
        // like any other call the grant does not allow.
        VerdictCase{"tray:new", kLocal, false, Verdict::NotAllowed},
        VerdictCase{"window:", kLocal, false, Verdict::NotAllowed},
        VerdictCase{"Window:drag", kLocal, false, Verdict::NotAllowed},
        VerdictCase{"drag", kServer, false, Verdict::NotAllowed},
        // Only a name that the grant allows but nothing registers is unknown.
        VerdictCase{"path:join", kLocal, true, Verdict::Unknown},
        // A grant is honoured: allowed for local pages and the named remote origin only, and a
        // denial wins over an allowance.
        VerdictCase{"window:drag", kLocal, true, Verdict::Allowed},
        VerdictCase{"window:drag", kServer, true, Verdict::Allowed},
        VerdictCase{"window:drag", "https://other.example/", true, Verdict::NotAllowed},
        VerdictCase{"window:drag", "http://media.example/", true, Verdict::NotAllowed},
        VerdictCase{"window:toggle_maximize", kLocal, true, Verdict::NotAllowed},
        VerdictCase{"event:emit", kLocal, true, Verdict::NotAllowed}));

TEST(NotAllowedText, IsTheFixedSentence) {
  EXPECT_EQ(notAllowedText("window:close"), "Command window:close not allowed by ACL");
}

}  // namespace
}  // namespace korvinel::bridge
