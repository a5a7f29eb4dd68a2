// The assembled page scripts: their order, and the run's values written in safely.

#include <gtest/gtest.h>

#include "bridge/commands.h"
#include "bridge/page_scripts.h"

namespace korvinel::bridge {
namespace {

std::vector<std::string> assemble(std::string_view key, UrlForm form) {
  auto commands = registerBuiltinCommands();
  EXPECT_TRUE(commands) << commands.error();
  auto scripts = pageScripts(commands.value(), {key, form});
  EXPECT_TRUE(scripts) << scripts.error();
  return scripts ? scripts.value() : std::vector<std::string>{};
}

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(PageScripts, ComeInTheirFixedOrder) {
  const auto scripts = assemble("0123456789abcdefghij", UrlForm::PrivateScheme);
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_TRUE(has(scripts[0], "'__korvinelDesktop'"));
  EXPECT_TRUE(has(scripts[1], "shell, 'transport'"));
  EXPECT_TRUE(has(scripts[2], "shell, 'metadata'"));
  EXPECT_TRUE(has(scripts[3], "define('call', call)"));
  EXPECT_TRUE(has(scripts[4], "data-korvinel-drag-region"));
}

TEST(PageScripts, CarryTheRunsValuesAndNoPlaceholder) {
  const auto scripts = assemble("0123456789abcdefghij", UrlForm::HttpLocalhost);
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_TRUE(has(scripts[1], "const key = \"0123456789abcdefghij\";"));
  EXPECT_TRUE(has(scripts[1], "const urlForm = \"http\";"));
  EXPECT_TRUE(has(scripts[1], "const endpointScheme = \"korvinel-bridge\";"));
  EXPECT_TRUE(has(scripts[1], "const keyHeader = \"Korvinel-Bridge-Key\";"));
  EXPECT_TRUE(has(scripts[2], "{ label: \"main\" }"));
  EXPECT_TRUE(has(scripts[2], "{ windowLabel: \"main\", label: \"main\" }"));
  for (const std::string& script : scripts) EXPECT_FALSE(has(script, "\"@")) << script;
  EXPECT_TRUE(has(assemble("k", UrlForm::PrivateScheme)[1], "const urlForm = \"scheme\";"));
}

// Z85 has no character that could end a JavaScript string, but the key is written as a JSON
// literal all the same; a value with quotes, backslashes and line separators stays one string.
TEST(PageScripts, WriteAnyKeyAsOneStringLiteral) {
  const auto scripts = assemble("a\"b\\c\nd\xE2\x80\xA8</script>", UrlForm::PrivateScheme);
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_TRUE(has(scripts[1], "const key = \"a\\\"b\\\\c\\nd\\u2028</script>\";"));
  EXPECT_FALSE(has(scripts[1], "\xE2\x80\xA8"));
}

}  // namespace
}  // namespace korvinel::bridge
