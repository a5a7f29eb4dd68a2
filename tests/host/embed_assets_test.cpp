// The generator run by hand on folders of our own: unchanged input leaves the output file
// alone, so nothing downstream rebuilds, and names no request could reach are refused.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "site_fixture.h"

namespace korvinel::tests {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, with the generator's input under "site". The output and the
// captured errors lie beside that folder, not in it, so they never become input themselves.
class EmbedAssetsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side out of each other's
    // files. Clearing the folder first removes what an interrupted run with the same id may have
    // left.
    m_dir =
        fs::temp_directory_path() / ("embed_assets_test_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "site");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  void write(const fs::path& relative, std::string_view content) {
    // The unnamed stream closes at the end of the statement, so the content is written out before
    // run() starts the generator.
    std::ofstream(m_dir / "site" / relative, std::ios::binary) << content;
  }

  // Runs the generator; returns its exit status and leaves its error output in m_errors.
  int run() {
    // Single quotes keep paths with spaces whole in the shell.
    const std::string command = std::string("'") + KORVINEL_EMBED_ASSETS + "' --dir '" +
                                (m_dir / "site").string() + "' --out '" + out().string() +
                                "' --symbol test::table 2>'" + (m_dir / "errors").string() + "'";
    // system() returns a wait status, not the exit code, so it is unpacked below; -1 stands for a
    // run that did not exit normally.
    const int status = std::system(command.c_str());
    std::ifstream errors(m_dir / "errors");
    m_errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path out() const { return m_dir / "table.cpp"; }

  fs::path m_dir;
  std::string m_errors;
};

TEST_F(EmbedAssetsTest, RewritesTheOutputOnlyWhenTheTableChanges) {
  write("index.html", "<!doctype html>");
  ASSERT_EQ(run(), 0) << m_errors;
  const std::string first = text(readFile(out()));
  EXPECT_NE(first.find("\"/index.html\""), std::string::npos);

  // An hour back makes a rewrite visible even where file times are coarse.
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(out(), past);
  ASSERT_EQ(run(), 0) << m_errors;
  EXPECT_EQ(fs::last_write_time(out()), past);

  write("b.css", "p {}");
  ASSERT_EQ(run(), 0) << m_errors;
  EXPECT_NE(fs::last_write_time(out()), past);
  const std::string second = text(readFile(out()));
  // index.html was written first, so its later place comes from the keys and not from the order of
  // creation.
  EXPECT_LT(second.find("\"/b.css\""), second.find("\"/index.html\""));  // sorted by key
  EXPECT_FALSE(fs::exists(out().string() + ".tmp"));
}

TEST_F(EmbedAssetsTest, RefusesNamesNoRequestCouldReach) {
  write("caf\xE9.html", "latin-1 name");
  EXPECT_EQ(run(), 1);
  EXPECT_NE(m_errors.find("file name is not UTF-8"), std::string::npos) << m_errors;
  EXPECT_FALSE(fs::exists(out()));

  // Left in place, this file could make the second run fail for the first reason again.
  fs::remove(m_dir / "site" / "caf\xE9.html");
  // On POSIX systems a backslash is an ordinary character, so this is one file in "site" and not a
  // subfolder.
  write("a\\b.html", "backslash");
  EXPECT_EQ(run(), 1);
  EXPECT_NE(m_errors.find("backslash"), std::string::npos) << m_errors;
}

TEST_F(EmbedAssetsTest, RefusesAMissingFolder) {
  // Only "site" goes; the shell still needs m_dir to create the error file.
  fs::remove_all(m_dir / "site");
  EXPECT_EQ(run(), 1);
  EXPECT_NE(m_errors.find("not a folder"), std::string::npos) << m_errors;
}

}  // namespace
}  // namespace korvinel::tests
