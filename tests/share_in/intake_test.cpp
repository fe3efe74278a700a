// From arguments to local paths, by text alone: Windows rules (as the product defines
// them) and their POSIX form.
#include <gtest/gtest.h>

#include <string>

#include "share_in/intake.h"

namespace {

using base::PathFlavour;
using share_in::file_url_to_path;
using share_in::intake_shared_file;
using share_in::is_local_drive_path;

// An empty path means the argument is refused. An empty working_folder means there is nothing to
// resolve a relative argument against.
struct IntakeCase {
  std::string argument;
  std::optional<std::string> working_folder;
  std::optional<std::string> path;
};

TEST(IntakeTest, WindowsArgumentsBecomeLocalDrivePaths) {
  const std::optional<std::string> none;
  const std::string cwd = "D:\\work";
  // A plain path keeps its spelling, slashes included, while a file URL with a drive is
  // percent-decoded and gets backslashes; a plus sign stays a plus. A path with a root but no
  // drive takes only the drive from the working folder: \notes\a.txt with D:\work gives
  // D:\notes\a.txt. A working folder on a network share can't supply one, so the result is
  // refused.
  const IntakeCase cases[] = {
      {"C:\\Users\\a\\photo.PNG", none, "C:\\Users\\a\\photo.PNG"},
      {"c:/Users/a/photo.png", none, "c:/Users/a/photo.png"},
      {"file:///C:/Users/a/My%20Notes.md", none, "C:\\Users\\a\\My Notes.md"},
      {"FILE:///c:/x.txt", none, "c:\\x.txt"},
      {"file:///C:/a+b.txt", none, "C:\\a+b.txt"},
      {"file://server/share/a.png", none, std::nullopt},
      {"file:////server/share/a.png", none, std::nullopt},
      {"file:///C:/a.png?x=1", none, std::nullopt},
      {"file:///C:/a.png#p", none, std::nullopt},
      {"file:///C:/a%2.png", none, std::nullopt},
      {"file:///C:/a%zz.png", none, std::nullopt},
      {"file:///C:/a%00.png", none, std::nullopt},
      {"file:///C:/a%FF.png", none, std::nullopt},
      {"file:///notes/a.txt", cwd, "D:/notes/a.txt"},
      {"-flag", none, std::nullopt},
      {"", none, std::nullopt},
      {"C:\\a\tb.txt", none, std::nullopt},
      {"C:\\a\xC2\x85" "b.txt", none, std::nullopt},
      {"orvantide://join/abc", cwd, std::nullopt},
      {"https://example.com/a.png", cwd, std::nullopt},
      {"ab:c.txt", cwd, std::nullopt},
      {"a:b.txt", cwd, std::nullopt},  // a drive without its root: no link, and not local
      {"notes\\a.txt", cwd, "D:\\work\\notes\\a.txt"},
      {"notes\\a.txt", "D:\\work\\", "D:\\work\\notes\\a.txt"},
      {"\\notes\\a.txt", cwd, "D:\\notes\\a.txt"},
      {"notes\\a.txt", none, std::nullopt},
      {"\\notes\\a.txt", none, std::nullopt},
      {"notes\\a.txt", "\\\\server\\share", std::nullopt},
      {"\\notes\\a.txt", "\\\\server\\share", std::nullopt},
      {"C:a.txt", cwd, std::nullopt},
      {"\\\\server\\share\\a.png", cwd, std::nullopt},
      {"//server/share/a.png", cwd, std::nullopt},
      {"\\\\?\\C:\\a.png", cwd, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intake_shared_file(c.argument, c.working_folder, PathFlavour::windows), c.path) << c.argument;
  }
}

TEST(IntakeTest, ArgumentLengthIsBoundedInBytes) {
  // The drive prefix takes 3 bytes and the extension 4, so 4096 - 7 letters bring the path to
  // exactly 4096 bytes.
  std::string at_limit = "C:\\" + std::string(4096 - 7, 'a') + ".txt";
  ASSERT_EQ(at_limit.size(), 4096u);
  EXPECT_EQ(intake_shared_file(at_limit, std::nullopt, PathFlavour::windows), at_limit);
  // One byte too many refuses the argument outright; it is never shortened, as that would name
  // another file.
  EXPECT_EQ(intake_shared_file(at_limit + "x", std::nullopt, PathFlavour::windows), std::nullopt);
  std::string posix = "/" + std::string(4095, 'b');
  EXPECT_EQ(intake_shared_file(posix, std::nullopt, PathFlavour::posix), posix);
  EXPECT_EQ(intake_shared_file(posix + "b", std::nullopt, PathFlavour::posix), std::nullopt);
}

TEST(IntakeTest, PosixArgumentsBecomeAbsolutePaths) {
  const std::optional<std::string> none;
  const std::string cwd = "/home/a/work";
  const IntakeCase cases[] = {
      {"/home/a/photo.PNG", none, "/home/a/photo.PNG"},
      {"file:///home/a/My%20Notes.md", none, "/home/a/My Notes.md"},
      {"FILE:///tmp/x.txt", none, "/tmp/x.txt"},
      {"file://host/tmp/x.txt", none, std::nullopt},
      {"file:////tmp/x.txt", none, std::nullopt},
      {"file:///%2Ftmp/x.txt", none, std::nullopt},
      {"file:///tmp/x.txt?q", none, std::nullopt},
      {"file:///tmp/%C3%A9.txt", none, "/tmp/\xC3\xA9.txt"},
      {"file:///tmp/%C3.txt", none, std::nullopt},
      {"file:///tmp/a%0A.txt", none, std::nullopt},
      {"notes/a.txt", cwd, "/home/a/work/notes/a.txt"},
      {"notes/a.txt", "/", "/notes/a.txt"},
      {"notes/a.txt", none, std::nullopt},
      {"notes/a.txt", "relative", std::nullopt},
      {"//server/a.png", cwd, std::nullopt},
      {"--help", cwd, std::nullopt},
      {"orvantide://join/abc", cwd, std::nullopt},
      {"/tmp/a\x1b.txt", none, std::nullopt},
  };
  for (const auto& c : cases) {
    // The argument is printed on failure, since the loop would otherwise not tell which case
    // failed.
    EXPECT_EQ(intake_shared_file(c.argument, c.working_folder, PathFlavour::posix), c.path) << c.argument;
  }
}

TEST(IntakeTest, LocalDrivePaths) {
  for (const char* yes : {"C:\\a", "c:/a", "Z:\\"}) EXPECT_TRUE(is_local_drive_path(yes, PathFlavour::windows)) << yes;
  // A local path needs a letter, a colon and then a separator. C:a and C: lack the separator and
  // would depend on the drive's current folder.
  for (const char* no : {"C:a", "C:", "\\a", "a\\b", "\\\\server\\share\\a", "\\\\?\\C:\\a", "1:\\a", ""}) {
    EXPECT_FALSE(is_local_drive_path(no, PathFlavour::windows)) << no;
  }
  EXPECT_TRUE(is_local_drive_path("/a", PathFlavour::posix));
  // Under POSIX rules a drive path is merely relative, and a double slash is refused as in the
  // intake cases.
  for (const char* no : {"a/b", "//a", "", "C:\\a"}) EXPECT_FALSE(is_local_drive_path(no, PathFlavour::posix)) << no;
  EXPECT_EQ(file_url_to_path("/C:/Users/a/b.txt", PathFlavour::windows), "C:\\Users\\a\\b.txt");
  EXPECT_EQ(file_url_to_path("", PathFlavour::windows), std::nullopt);
  EXPECT_EQ(file_url_to_path("/\\server", PathFlavour::windows), std::nullopt);
}

}  // namespace
