/*
 * Checks how zyt::read_runtime_token finds and judges the token file under a home folder. Each
 * test builds temporary homes, passes an environment made from a map and compares either the token
 * or the exact failure text. The three tests cover the choice of folder, the texts for missing or
 * malformed files, and paths occupied by something other than a small regular file. Within a test
 * the cases share one path, so each depends on what was written or removed before it.
 */
#include "zyt/token.h"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

TEST(RuntimeToken, ReadFromTheHomeFolder) {
  TempDir profile;
  TempDir home;
  testing_support::write_text(profile / ".rarevi" / "zyt-token.json", R"({"token":"from-profile","other":1})");
  testing_support::write_text(home / ".rarevi" / "zyt-token.json", R"({"token":"from-home"})");
  struct Case {
    std::map<std::string, std::string> env;
    std::string answer;
  };
  // Both folders hold a token, so the answer shows which one was chosen: USERPROFILE wins over
  // HOME, and an empty USERPROFILE counts as unset.
  for (const Case& c : {
           Case{{{"USERPROFILE", profile.path().string()}, {"HOME", home.path().string()}}, "from-profile"},
           Case{{{"HOME", home.path().string()}}, "from-home"},
           Case{{{"USERPROFILE", ""}, {"HOME", home.path().string()}}, "from-home"},
           Case{{}, "no home directory"},
       }) {
    auto token = zyt::read_runtime_token(base::fixed_env(c.env));
    // One string serves both outcomes: the token on success, the failure text otherwise.
    EXPECT_EQ(token.ok() ? *token : token.error(), c.answer);
  }
}

TEST(RuntimeToken, FileProblemsHaveTheirTexts) {
  TempDir home;
  auto file = home / ".rarevi" / "zyt-token.json";
  auto env = base::fixed_env({{"HOME", home.path().string()}});
  // Ends inside an open parenthesis; each expected text adds its reason and closes it.
  const std::string not_found = "zyt token not found at " + file.string() + " (";

  // Must run before the loop below, which creates the file.
  auto missing = zyt::read_runtime_token(env);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), not_found + "No such file or directory (os error 2)) \u2014 start zyt once first");

  struct Case {
    std::string content;
    std::string error;  // the whole text, or its beginning when it ends in "..."
  };
  // Bytes that are not UTF-8 get the "not found" text although the file exists, while text that
  // fails to parse gets "unreadable". Valid JSON without a non-empty string under "token" shares
  // one text, whatever its outer type.
  for (const Case& c : {
           Case{"{\"token\":\"\xff\xfe\"}", not_found + "stream did not contain valid UTF-8) \u2014 start zyt once first"},
           Case{"not json", "zyt token file unreadable: ..."},
           Case{"", "zyt token file unreadable: ..."},
           Case{R"({"token":""})", "zyt token file holds no token"},
           Case{R"({"token":42})", "zyt token file holds no token"},
           Case{R"({"tok":"x"})", "zyt token file holds no token"},
           Case{R"(["token"])", "zyt token file holds no token"},
           Case{R"("token")", "zyt token file holds no token"},
       }) {
    testing_support::write_text(file, c.content);
    auto token = zyt::read_runtime_token(env);
    ASSERT_FALSE(token.ok()) << c.content;
    // The size test comes first because size() - 3 would wrap around on a shorter text and substr
    // would throw. "zyt token file unreadable: ..." is cut to its first 27 characters, and only
    // those are compared.
    if (c.error.size() > 3 && c.error.substr(c.error.size() - 3) == "...") {
      auto prefix = c.error.substr(0, c.error.size() - 3);
      EXPECT_EQ(token.error().substr(0, prefix.size()), prefix) << c.content;
      EXPECT_GT(token.error().size(), prefix.size()) << "the parser's message follows";
    } else {
      EXPECT_EQ(token.error(), c.error) << c.content;
    }
  }
}

// What may be planted at the token path: nothing that is not a small regular file is
// read, nothing blocks, and a token that would break its header line is refused.
TEST(RuntimeToken, PlantedFilesAreRefusedWithoutBlocking) {
  TempDir home;
  auto folder = home / ".rarevi";
  auto file = folder / "zyt-token.json";
  auto env = base::fixed_env({{"HOME", home.path().string()}});
  const std::string path = file.string();
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string answer;  // the token, or the failure text
  };
  // The text is captured by value because the parameter is gone once plain returns; file outlives
  // the cases, so a reference is enough.
  auto plain = [&](std::string text) { return [&file, text] { testing_support::write_text(file, text); }; };
  const std::vector<Case> cases = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "zyt token file at " + path + " is not a regular file"},
      {"link to a device", [&] { std::filesystem::create_symlink("/dev/zero", file); },
       "zyt token file at " + path + " is not a regular file"},
      {"folder", [&] { std::filesystem::create_directories(file); },
       "zyt token file at " + path + " is not a regular file"},
      {"over the cap", plain(R"({"token":"t","pad":")" + std::string(70 * 1024, 'x') + "\"}"),
       "zyt token file at " + path + " is larger than 64 KiB"},
      {"just under the cap", plain(R"({"token":"small","pad":")" + std::string(60 * 1024, 'x') + "\"}"), "small"},
      {"CR LF in the token", plain(R"({"token":"abc\r\nX-Injected: yes"})"),
       "zyt token file unreadable: the token holds a control character"},
      {"bell", plain(R"({"token":"abc\u0007"})"), "zyt token file unreadable: the token holds a control character"},
      {"C1 control", plain(R"({"token":"abc\u009b31m"})"),
       "zyt token file unreadable: the token holds a control character"},
      {"NUL", plain(R"({"token":"abc\u0000"})"), "zyt token file unreadable: the token holds a control character"},
      {"other letters", plain(R"({"token":"t\u00e9-\u4e2d.+/="})"), "t\u00e9-\u4e2d.+/="},
      {"link to a normal file",
       [&] {
         // The target lies outside the folder that is emptied for each case. Its answer shows that
         // a link is judged by what it points to.
         testing_support::write_text(home / "elsewhere.json", R"({"token":"linked"})");
         std::filesystem::create_symlink(home / "elsewhere.json", file);
       },
       "linked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // mkfifo and create_symlink fail on an existing path, and writing through a leftover link or
    // FIFO would hit the wrong object. remove_all deletes a link itself, not its target.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // A failed ASSERT in a plant function leaves only that function, so the read below still runs.
    c.plant();
    auto token = zyt::read_runtime_token(env);
    EXPECT_EQ(token.ok() ? *token : token.error(), c.answer);
  }
}

}  // namespace
