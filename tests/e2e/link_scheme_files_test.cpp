// The desktop entry and mimeapps.list through which links of a scheme reach the program.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "port/linux/desktop_entry.h"
#include "support/temp_dir.h"

namespace {

using port::linux_port::escape_entry_value;
using port::linux_port::exec_command;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// Checks the text rules for Exec commands and entry values, then the files that registration
// writes and removes. The fixture points the home, data and config folders into a temporary
// directory, so the tests read back real files without touching the user's own. Registering a link
// scheme involves two files, the desktop entry that starts the program and the defaults list that
// names the entry, and the tests look at both after each change. The last test covers file types,
// which get an entry but no default.
struct ExecCase {
  std::string program;
  std::string command;  // empty: refused
};

TEST(LinkSchemeFiles, ExecCommandQuotesThePathAndPassesTheLinkAsOneArgument) {
  // A percent sign starts a field code in an Exec line, so one in the path is doubled: /x/100%/%u
  // becomes "/x/100%%/%%u". The %u after the closing quote is then the only field code left, and
  // the link arrives there.
  const ExecCase cases[] = {
      {"/opt/orvantide/orvantide-desktop", "\"/opt/orvantide/orvantide-desktop\" %u"},
      {"/home/a b/orvantide", "\"/home/a b/orvantide\" %u"},
      {"/x/$HOME/`id`/\"q\"/back\\slash", "\"/x/\\$HOME/\\`id\\`/\\\"q\\\"/back\\\\slash\" %u"},
      {"/x/100%/%u", "\"/x/100%%/%%u\" %u"},
      {"/x/semi;colon'and&more", "\"/x/semi;colon'and&more\" %u"},
      {"relative/orvantide", ""},
      {"/x/new\nline", ""},
  };
  for (const auto& c : cases) {
    auto command = exec_command(c.program);
    if (c.command.empty()) {
      EXPECT_FALSE(command.ok()) << c.program;
    } else {
      // Stops the whole test on an unexpected refusal, because the next line reads the command out
      // of the result.
      ASSERT_TRUE(command.ok()) << c.program << ": " << command.error();
      EXPECT_EQ(*command, c.command) << c.program;
    }
  }
}

TEST(LinkSchemeFiles, EntryValuesEscapeBackslashesAndLineBreaks) {
  // The last row is an Exec command that is already quoted. Its single backslash before the dollar
  // sign is doubled again here, so the two levels of escaping stack up in the file. Control
  // characters without an escape, such as the bell, are dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"Orvantide", "Orvantide"},
      {"a\\b", "a\\\\b"},
      {"two\nlines\ttab\rcr", "two\\nlines\\ttab\\rcr"},
      {" leading", "\\sleading"},
      {"bell\x07gone", "bellgone"},
      {"\"/q\\$x\" %u", "\"/q\\\\$x\" %u"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_entry_value(text), escaped) << text;
}

class LinkSchemeRegistration : public ::testing::Test {
 protected:
  base::Env env() const {
    return base::fixed_env({{"HOME", home.path().string()},
                            {"XDG_DATA_HOME", (home / "data").string()},
                            {"XDG_CONFIG_HOME", (home / "config").string()}});
  }
  // The file name is the app id plus ".desktop". This id already ends in "desktop", which is why
  // the suffix appears twice.
  std::filesystem::path entry() const { return home / "data/applications/com.orvantide.orvantide.desktop.desktop"; }
  std::filesystem::path mime_apps() const { return home / "config/mimeapps.list"; }

  TempDir home;
  port::LinkSchemeTarget target{"com.orvantide.orvantide.desktop", "Orvantide", "/opt/orvantide/orvantide-desktop"};
};

TEST_F(LinkSchemeRegistration, RegisteringWritesTheEntryAndMakesItTheDefault) {
  ASSERT_TRUE(port::linux_port::register_link_scheme_for(env(), "orvantide", target).ok());
  // Compares the whole file, so a change in the order of keys or an added key fails here too.
  EXPECT_EQ(read_text(entry()),
            "[Desktop Entry]\nType=Application\nName=Orvantide\n"
            "Exec=\"/opt/orvantide/orvantide-desktop\" %u\nTerminal=false\nNoDisplay=true\n"
            "MimeType=x-scheme-handler/orvantide;\n");
  std::string defaults = read_text(mime_apps());
  EXPECT_NE(defaults.find("[Default Applications]\nx-scheme-handler/orvantide=com.orvantide.orvantide.desktop.desktop;"),
            std::string::npos)
      << defaults;
  auto registered = port::linux_port::is_link_scheme_registered_for(env(), "orvantide", target);
  ASSERT_TRUE(registered.ok());
  EXPECT_TRUE(*registered);

  // Again: the files that already say it are not written anew.
  struct stat before {}, after {};
  // A file swapped in by a rename would carry a new inode number, so equal numbers before and
  // after show that the second registration did not replace the entry.
  ASSERT_EQ(::stat(entry().c_str(), &before), 0);
  ASSERT_TRUE(port::linux_port::register_link_scheme_for(env(), "orvantide", target).ok());
  ASSERT_EQ(::stat(entry().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);

  // With a second scheme: one entry naming both, one default each.
  ASSERT_TRUE(port::linux_port::register_link_scheme_for(env(), "orvantide-dev", target).ok());
  // The scheme registered earlier stays in front and the new one is appended to the same MimeType
  // line.
  EXPECT_NE(read_text(entry()).find("MimeType=x-scheme-handler/orvantide;x-scheme-handler/orvantide-dev;\n"),
            std::string::npos);
  EXPECT_TRUE(*port::linux_port::is_link_scheme_registered_for(env(), "orvantide-dev", target));
}

TEST_F(LinkSchemeRegistration, TheUsersOtherSettingsStayAndOursGoesFirst) {
  // Starts from a list with a comment, a default for another type, another program already
  // handling the scheme, and a later section. Each of them has to survive the rewrite.
  write_text(mime_apps(),
             "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n"
             "x-scheme-handler/orvantide=other.desktop;\n[Added Associations]\nimage/png=eog.desktop;\n");
  ASSERT_TRUE(port::linux_port::register_link_scheme_for(env(), "orvantide", target).ok());
  std::string after = read_text(mime_apps());
  EXPECT_NE(after.find("# mine"), std::string::npos) << after;
  EXPECT_NE(after.find("text/html=firefox.desktop;"), std::string::npos) << after;
  EXPECT_NE(after.find("image/png=eog.desktop;"), std::string::npos) << after;
  // The value is a list in order of preference, so ours is put in front and other.desktop stays
  // behind it as the fallback.
  EXPECT_NE(after.find("x-scheme-handler/orvantide=com.orvantide.orvantide.desktop.desktop;other.desktop;"),
            std::string::npos)
      << after;

  // Only our name leaves the list, which makes other.desktop the default again. The entry named no
  // other scheme, so its file is deleted as well.
  ASSERT_TRUE(port::linux_port::unregister_link_scheme_for(env(), "orvantide", target).ok());
  after = read_text(mime_apps());
  EXPECT_NE(after.find("x-scheme-handler/orvantide=other.desktop;"), std::string::npos) << after;
  EXPECT_NE(after.find("text/html=firefox.desktop;"), std::string::npos) << after;
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_FALSE(*port::linux_port::is_link_scheme_registered_for(env(), "orvantide", target));
}

TEST_F(LinkSchemeRegistration, AMovedProgramIsNoLongerTheRegisteredHandler) {
  ASSERT_TRUE(port::linux_port::register_link_scheme_for(env(), "orvantide", target).ok());
  port::LinkSchemeTarget moved = target;
  // The app id is unchanged, so the defaults list still names our entry. Only the Exec line
  // differs, which shows that the check compares the program's path too.
  moved.executable = "/usr/local/bin/orvantide-desktop";
  EXPECT_FALSE(*port::linux_port::is_link_scheme_registered_for(env(), "orvantide", moved));
  ASSERT_TRUE(port::linux_port::register_link_scheme_for(env(), "orvantide", moved).ok());
  EXPECT_TRUE(*port::linux_port::is_link_scheme_registered_for(env(), "orvantide", moved));
}

TEST_F(LinkSchemeRegistration, ABrokenSettingsFileIsLeftAsItIs) {
  // Neither line is a group header, a comment or a key with a value, so the text can't be read as
  // a key file. Rewriting it would lose what the user had there.
  const std::string broken = "this is [not a key file\n=\n";
  write_text(mime_apps(), broken);
  EXPECT_FALSE(port::linux_port::register_link_scheme_for(env(), "orvantide", target).ok());
  EXPECT_EQ(read_text(mime_apps()), broken);
}

TEST_F(LinkSchemeRegistration, UnsafeNamesAndAMissingHomeAreRefused) {
  port::LinkSchemeTarget escaping = target;
  // The app id becomes part of a file name, so parent folder steps in it would lead out of the
  // applications folder.
  escaping.app_id = "../../evil";
  EXPECT_FALSE(port::linux_port::register_link_scheme_for(env(), "orvantide", escaping).ok());
  // A line break in the scheme would start a new line inside the entry and the defaults list.
  EXPECT_FALSE(port::linux_port::register_link_scheme_for(env(), "orvantide\nx", target).ok());
  EXPECT_FALSE(port::linux_port::register_link_scheme_for(base::fixed_env({}), "orvantide", target).ok());
  // The data folder was never created, so the refusals come before anything is written.
  EXPECT_FALSE(std::filesystem::exists(home / "data"));
}

TEST_F(LinkSchemeRegistration, UnregisteringWithNothingRegisteredChangesNothing) {
  // Having nothing to remove counts as success, and no empty files are left behind.
  EXPECT_TRUE(port::linux_port::unregister_link_scheme_for(env(), "orvantide", target).ok());
  EXPECT_FALSE(std::filesystem::exists(mime_apps()));
  EXPECT_FALSE(std::filesystem::exists(entry()));
}

}  // namespace

namespace {

TEST_F(LinkSchemeRegistration, TheFileAssociationOffersTheProgramForItsTypesWithTheFilesPath) {
  // The entry's Name comes from the third value, the action text, and not from the type's
  // description before it. The program path holds a space to exercise the quoting, and %f passes a
  // local file path where links use %u.
  port::FileAssociation association{"Orvantide.SharedFile", "File for Orvantide", "Add to Orvantide's Duruv avav",
                                    "/opt/orvantide app/orvantide-desktop", {"png", "txt"},
                                    {"image/png", "text/plain"}};
  ASSERT_TRUE(port::linux_port::register_file_association_for(env(), association).ok());
  auto file = home / "data/applications/Orvantide.SharedFile.desktop";
  const std::string expected =
      "[Desktop Entry]\nType=Application\nName=Add to Orvantide's Duruv avav\n"
      "Exec=\"/opt/orvantide app/orvantide-desktop\" %f\nTerminal=false\nNoDisplay=true\n"
      "MimeType=image/png;text/plain;\n";
  EXPECT_EQ(read_text(file), expected);
  // Written again at the next launch, over the earlier one; no default is set.
  ASSERT_TRUE(port::linux_port::register_file_association_for(env(), association).ok());
  EXPECT_EQ(read_text(file), expected);
  EXPECT_FALSE(std::filesystem::exists(mime_apps()));
}

}  // namespace
