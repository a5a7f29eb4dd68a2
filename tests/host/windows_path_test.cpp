// The Windows path rules, as a table of paths and what each rule says of them.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "utf8.h"
#include "windows_path.h"

namespace korvinel::tests {
namespace {

using namespace windows_path;

// The views point at string literals, which live as long as the program, so the table owns no
// text.
struct PathCase {
  std::wstring_view path;
  bool drive;
  bool twoSeparators;
  bool absolute;
  std::wstring_view trimmed;  // withoutTrailingSeparators
  std::wstring_view last;     // lastPathPart
};

// A drive letter alone does not make a full path: "C:profile" depends on the current folder of
// that drive. Two leading separators need a server name after them, so a third separator directly
// behind them is not absolute. Trimming removes the root's separator as well, which turns "C:\"
// into "C:"; the trimmed text is thus no longer an absolute path and must not be tested or opened
// as one.
TEST(WindowsPath, TellsDrivesSharesAndFullPathsApart) {
  const PathCase cases[] = {
      {L"C:\\Users\\me", true, false, true, L"C:\\Users\\me", L"me"},
      {L"c:/users/me/", true, false, true, L"c:/users/me", L"me"},
      {L"C:\\", true, false, true, L"C:", L"C:"},
      {L"C:profile", true, false, false, L"C:profile", L"C:profile"},
      {L"C:", true, false, false, L"C:", L"C:"},
      {L"1:\\x", false, false, false, L"1:\\x", L"x"},
      {L"\\\\nas\\media\\", false, true, true, L"\\\\nas\\media", L"media"},
      {L"//nas/media", false, true, true, L"//nas/media", L"media"},
      {L"\\\\?\\C:\\x", false, true, true, L"\\\\?\\C:\\x", L"x"},
      {L"\\\\\\x", false, true, false, L"\\\\\\x", L"x"},
      {L"\\profile", false, false, false, L"\\profile", L"profile"},
      {L"profile\\..\\x", false, false, false, L"profile\\..\\x", L"x"},
      {L"", false, false, false, L"", L""},
      {L"\\\\", false, true, false, L"", L""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(utf8FromWide(c.path));
    EXPECT_EQ(startsWithDrive(c.path), c.drive);
    EXPECT_EQ(startsWithDrive(utf8FromWide(c.path)), c.drive);  // the same rule on UTF-8 paths
    EXPECT_EQ(startsWithTwoSeparators(c.path), c.twoSeparators);
    EXPECT_EQ(isAbsolutePath(c.path), c.absolute);
    EXPECT_EQ(withoutTrailingSeparators(c.path), c.trimmed);
    EXPECT_EQ(lastPathPart(c.path), c.last);
  }
}

TEST(WindowsPath, FoldsCaseInTheAsciiRangeAndCountsUtf16Units) {
  // The accented capitals stay as they are while the T between them is folded, so the result does
  // not depend on a locale.
  EXPECT_EQ(asciiLower(std::wstring_view(L"C:\\Edge\\Application\\\u00C9T\u00C9")),
            L"c:\\edge\\application\\\u00C9t\u00C9");
  EXPECT_EQ(asciiUpper(L'q'), L'Q');
  EXPECT_EQ(asciiUpper(L'\u00E9'), L'\u00E9');
  EXPECT_EQ(utf16Length(L"abc"), 3u);
  EXPECT_EQ(utf16Length(L"a\u00E9\u4E2D"), 3u);
  // The literal is one element where wchar_t has 32 bits and two where it has 16; the count must
  // be 2 on both.
  EXPECT_EQ(utf16Length(L"\U0001F600"), 2u);  // beyond U+FFFF: a surrogate pair
}

TEST(WindowsPath, AbsolutePaths) {
  const struct {
    std::wstring_view path;
    bool absolute;
  } cases[] = {
      {L"C:\\Users\\me\\AppData\\Local\\com.korvinel.client", true},
      {L"c:/profiles", true},
      {L"D:\\", true},
      {L"\\\\server\\share\\profile", true},
      {L"//server/share/profile", true},
      {L"\\\\?\\C:\\profile", true},
      {L"C:profile", false},
      {L"C:", false},
      {L"\\profile", false},
      {L"/profile", false},
      {L"\\\\\\profile", false},
      {L"profile", false},
      {L"..\\profile", false},
      {L".\\profile", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << utf8FromWide(c.path);
}

// Absolute paths come back unchanged. Others are joined to the program's folder and resolved part
// by part: "..\data\.\profile" drops "Korvinel", adds "data", skips the dot and adds "profile".
// Surplus ".." parts stop at the root, which is the drive or, on a network path, server and share
// together, so "..\..\profile" from \\server\apps\Korvinel stays within \\server\apps. A single
// leading separator starts at that same root. Slashes turn into backslashes and a trailing one is
// dropped.
TEST(WindowsPath, RelativeOnesAreTakenFromTheProgramsFolder) {
  const std::wstring program = L"C:\\Program Files\\Korvinel";
  // The last three cases are refused: "C:profile" hangs on a drive's current folder, and a
  // relative path cannot be completed from a program folder that is empty or itself relative.
  const struct {
    std::wstring_view path;
    std::wstring_view programFolder;
    std::optional<std::wstring> full;  // nothing: refused
  } cases[] = {
      {L"D:\\Profiles\\me", program, L"D:\\Profiles\\me"},
      {L"\\\\server\\share\\me", program, L"\\\\server\\share\\me"},
      {L"profile", program, L"C:\\Program Files\\Korvinel\\profile"},
      {L"profiles/korvinel/", program, L"C:\\Program Files\\Korvinel\\profiles\\korvinel"},
      {L".\\profile", program, L"C:\\Program Files\\Korvinel\\profile"},
      {L"..\\data\\.\\profile", program, L"C:\\Program Files\\data\\profile"},
      {L"..\\..\\..\\..\\profile", program, L"C:\\profile"},
      {L"..", L"C:\\", L"C:\\"},
      {L"\\profile", program, L"C:\\profile"},
      {L"profile", L"C:\\Program Files\\Korvinel\\", L"C:\\Program Files\\Korvinel\\profile"},
      {L"profile", L"\\\\server\\apps\\Korvinel", L"\\\\server\\apps\\Korvinel\\profile"},
      {L"..\\..\\profile", L"\\\\server\\apps\\Korvinel", L"\\\\server\\apps\\profile"},
      {L"\\profile", L"\\\\server\\apps\\Korvinel", L"\\\\server\\apps\\profile"},
      {L"..\\profile", L"\\\\?\\C:\\Korvinel\\bin", L"\\\\?\\C:\\Korvinel\\profile"},
      {L"C:profile", program, std::nullopt},
      {L"profile", L"", std::nullopt},
      {L"profile", L"Korvinel", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fromProgramFolder(c.path, c.programFolder), c.full)
        << utf8FromWide(c.path) << " from " << utf8FromWide(c.programFolder);
}

}  // namespace
}  // namespace korvinel::tests
