// The file association: the Windows registry values exactly, a run that stops at its
// first failure, and the one record of every run.
#include <gtest/gtest.h>

#include "share_in/association.h"
#include "share_in/published_journal.h"

namespace {

using share_in::RegistryValue;

// Compares all three strings, so a value under the right key but with the wrong name still fails.
// Sitting in this unnamed namespace it isn't found by argument-dependent lookup from gtest's
// templates, which is why the test below writes == itself inside EXPECT_TRUE.
bool operator==(const RegistryValue& a, const RegistryValue& b) {
  return a.key == b.key && a.name == b.name && a.data == b.data;
}

TEST(AssociationTest, RegistryValuesExactly) {
  const std::string exe = "C:\\Users\\a\\App\\app.exe";
  std::vector<RegistryValue> expected = {
      {"Software\\Classes\\Orvantide.SharedFile", "", "File for Orvantide"},
      {"Software\\Classes\\Orvantide.SharedFile\\DefaultIcon", "", "C:\\Users\\a\\App\\app.exe,0"},
      {"Software\\Classes\\Orvantide.SharedFile\\shell\\open", "", "Add to Orvantide's Duruv avav"},
      {"Software\\Classes\\Orvantide.SharedFile\\shell\\open\\command", "", "\"C:\\Users\\a\\App\\app.exe\" \"%1\""},
  };
  // Here the ProgID is the value's name and the data stays empty, the reverse of the four entries
  // above. The order counts, since the lists are compared by index: 4 + 13 = 17 values.
  for (const char* extension :
       {"png", "jpg", "jpeg", "gif", "webp", "heic", "pdf", "txt", "md", "markdown", "csv", "json", "log"}) {
    expected.push_back({std::string("Software\\Classes\\.") + extension + "\\OpenWithProgids", "Orvantide.SharedFile", ""});
  }
  auto values = share_in::association_registry_values(exe);
  // Stops the test on a different length, so the loop never indexes past the end of expected.
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(values[i] == expected[i]) << values[i].key;
}

// The plain form loses four characters, while the UNC form has to get its two leading backslashes
// back. The device prefix, ordinary paths and POSIX paths come through unchanged.
TEST(AssociationTest, TheExecutablePathLosesOnlyItsExtendedLengthPrefix) {
  struct Case {
    const char* path;
    const char* exe;
  };
  const Case cases[] = {
      {"\\\\?\\C:\\Program Files\\Orvantide\\app.exe", "C:\\Program Files\\Orvantide\\app.exe"},
      {"\\\\?\\UNC\\server\\share\\app.exe", "\\\\server\\share\\app.exe"},
      {"C:\\Program Files\\app.exe", "C:\\Program Files\\app.exe"},
      {"\\\\server\\share\\app.exe", "\\\\server\\share\\app.exe"},
      {"\\\\.\\C:\\app.exe", "\\\\.\\C:\\app.exe"},
      {"/opt/orvantide/orvantide-desktop", "/opt/orvantide/orvantide-desktop"},
  };
  for (const auto& c : cases) EXPECT_EQ(share_in::association_executable(c.path), c.exe) << c.path;
}

TEST(AssociationTest, AFailureMidwayStopsTheRun) {
  std::vector<std::string> done;
  share_in::RegistryWriter writer;
  writer.create_key = [&](const std::string& key) -> base::Result<void> {
    // Returns before the push, so done lists only the calls that succeeded.
    if (key == "Software\\Classes\\.gif\\OpenWithProgids") return base::fail("access denied");
    done.push_back("create " + key);
    return base::ok();
  };
  writer.set_value = [&](const std::string& key, const std::string& name, const std::string&) -> base::Result<void> {
    done.push_back("set " + key + " " + name);
    return base::ok();
  };
  auto values = share_in::association_registry_values("C:\\app.exe");
  EXPECT_FALSE(share_in::write_registry_values(values, writer));
  // Seven values were written, each with one create and one set: (4 + 3) * 2 = 14.
  ASSERT_EQ(done.size(), 14u);  // the four ProgID keys, then png, jpg and jpeg
  EXPECT_EQ(done.back(), "set Software\\Classes\\.jpeg\\OpenWithProgids Orvantide.SharedFile");
}

TEST(AssociationTest, EveryRunRecordsOnce) {
  // The journal belongs to the whole process and only grows, so the test notes where its own
  // records will start.
  std::size_t before = files_testing::recorded("share_in.registered").size();
  std::vector<std::string> written;
  auto write = [&](const std::string& exe) -> base::Result<void> {
    written.push_back(exe);
    if (exe.find("broken") != std::string::npos) return base::fail("cannot write");
    return base::ok();
  };
  EXPECT_TRUE(share_in::register_share_verb(std::string("\\\\?\\C:\\My Apps\\app.exe"), write));
  // A quote would end the quoted path in the open command early. This run and the next, whose path
  // is itself a failure, end before the writer is called, so written holds two paths for four
  // runs.
  EXPECT_FALSE(share_in::register_share_verb(std::string("C:\\a\"b\\app.exe"), write));
  EXPECT_FALSE(share_in::register_share_verb(base::fail("no path"), write));
  EXPECT_FALSE(share_in::register_share_verb(std::string("C:\\broken\\app.exe"), write));
  EXPECT_EQ(written, (std::vector<std::string>{"C:\\My Apps\\app.exe", "C:\\broken\\app.exe"}));
  auto records = files_testing::recorded("share_in.registered");
  std::vector<base::Json> mine(records.begin() + static_cast<std::ptrdiff_t>(before), records.end());
  // One record for each run, in call order, with no field but ok: the reason for a failure isn't
  // recorded.
  EXPECT_EQ(mine, (std::vector<base::Json>{{{"ok", true}}, {{"ok", false}}, {{"ok", false}}, {{"ok", false}}}));

  auto association = share_in::shared_file_association("/opt/o/app");
  EXPECT_EQ(association.id, "Orvantide.SharedFile");
  EXPECT_EQ(association.extensions.size(), 13u);
  // Eleven types for thirteen extensions: jpg and jpeg share image/jpeg, md and markdown share
  // text/markdown.
  EXPECT_EQ(association.mime_types,
            (std::vector<std::string>{"image/png", "image/jpeg", "image/gif", "image/webp", "image/heic",
                                      "application/pdf", "text/plain", "text/markdown", "text/csv",
                                      "application/json", "text/x-log"}));
}

}  // namespace
