/*
 * Runs tables of cases through the functions that split a PATH-like value into entries, join
 * entries back, and prepare the value for a child process. Under the Windows rules a semicolon
 * separates entries and double quotes protect a semicolon inside one, while the POSIX rows leave
 * quotes as ordinary characters. Each test walks its own table and shares no state with the
 * others.
 */
#include "zyt/path_list.h"

#include <gtest/gtest.h>

namespace {

using zyt::PathRules;
using Entries = std::vector<std::string>;

TEST(PathList, WindowsSplitKeepsEmptyEntriesAndDropsQuotes) {
  struct Case {
    std::string value;
    Entries entries;
  };
  for (const Case& c : {
           Case{"", {""}},
           Case{"C:\\a;C:\\b", {"C:\\a", "C:\\b"}},
           Case{"C:\\a;;C:\\b;", {"C:\\a", "", "C:\\b", ""}},
           Case{"\"C:\\x;y\";C:\\z", {"C:\\x;y", "C:\\z"}},
           Case{"\"C:\\Program Files\"\\bin", {"C:\\Program Files\\bin"}},
           Case{"C:\\un\"closed;still", {"C:\\unclosed;still"}},
       }) {
    EXPECT_EQ(zyt::split_path_list(c.value, PathRules::Windows), c.entries) << c.value;
  }
}

TEST(PathList, WindowsJoinQuotesOnlyWhereNeeded) {
  struct Case {
    Entries entries;
    // Holds nothing when the list cannot be written: splitting drops each quote, so an entry that
    // contains one could not be read back.
    std::optional<std::string> joined;
  };
  for (const Case& c : {
           Case{{"C:\\a", "", "C:\\b"}, "C:\\a;;C:\\b"},
           Case{{"C:\\x;y", "C:\\z"}, "\"C:\\x;y\";C:\\z"},
           Case{{"C:\\a\"b"}, std::nullopt},
       }) {
    EXPECT_EQ(zyt::join_path_list(c.entries, PathRules::Windows), c.joined);
  }
}

// C:\a loses its quotes because nothing in it needs them, while C:\x;y keeps them or it would
// split in two. Empty entries stay in place.
TEST(PathList, ChildPathEnvChangesOnlyUnneededQuoting) {
  struct Case {
    std::optional<std::string> path;
    PathRules rules;
    std::string child;
  };
  for (const Case& c : {
           Case{std::nullopt, PathRules::Windows, ""},
           Case{"\"C:\\a\";C:\\b", PathRules::Windows, "C:\\a;C:\\b"},
           Case{"\"C:\\x;y\";;C:\\z", PathRules::Windows, "\"C:\\x;y\";;C:\\z"},
           Case{"C:\\plain;C:\\b", PathRules::Windows, "C:\\plain;C:\\b"},
           Case{std::nullopt, PathRules::Posix, ""},
           Case{"/usr/bin::/bin:", PathRules::Posix, "/usr/bin::/bin:"},
           Case{"/a \"b\";c:/d", PathRules::Posix, "/a \"b\";c:/d"},
       }) {
    std::map<std::string, std::string> values;
    if (c.path) values["PATH"] = *c.path;
    EXPECT_EQ(zyt::child_path_env(base::fixed_env(values), c.rules), c.child) << c.path.value_or("<unset>");
  }
}

// C:tools depends on the current folder of drive C and \tools on the current drive, so neither
// counts as absolute.
TEST(PathList, AbsoluteEntries) {
  struct Case {
    std::string entry;
    PathRules rules;
    bool absolute;
  };
  for (const Case& c : {
           Case{"/usr/bin", PathRules::Posix, true},
           Case{"", PathRules::Posix, false},
           Case{".", PathRules::Posix, false},
           Case{"bin", PathRules::Posix, false},
           Case{"C:\\Tools", PathRules::Windows, true},
           Case{"c:/tools", PathRules::Windows, true},
           Case{"\\\\server\\share", PathRules::Windows, true},
           Case{"C:tools", PathRules::Windows, false},
           Case{"\\tools", PathRules::Windows, false},
           Case{"tools", PathRules::Windows, false},
       }) {
    EXPECT_EQ(zyt::is_absolute_entry(c.entry, c.rules), c.absolute) << c.entry;
  }
}

}  // namespace
