/*
 * Builds small folder trees and checks which one is taken as the shipped runtime. A root qualifies
 * when it has an interpreter file and a source folder, and resources/zyt-runtime is tried before
 * zyt-runtime. When neither qualifies, the error lists both places, and a separate function still
 * names the paths under the first candidate.
 */
#include "zyt/shipped_runtime.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

// An empty file is enough as the interpreter, since these tests look for it but do not run it.
// Leaving out either half makes a root that must be passed over.
void make_root(const std::filesystem::path& root, bool interpreter, bool sources) {
  if (interpreter) testing_support::write_text(root / "python" / "bin" / "python3", "");
  if (sources) std::filesystem::create_directories(root / "zyt" / "src" / "zyt");
}

TEST(ShippedRuntime, FirstQualifyingRootWins) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> arrange;
    std::optional<std::string> root;  // relative to the resource folder; none: not found
  };
  const std::vector<Case> cases = {
      {"both", [](auto& r) { make_root(r / "resources/zyt-runtime", true, true); make_root(r / "zyt-runtime", true, true); },
       "resources/zyt-runtime"},
      {"only second", [](auto& r) { make_root(r / "zyt-runtime", true, true); }, "zyt-runtime"},
      {"first lacks sources", [](auto& r) { make_root(r / "resources/zyt-runtime", true, false); make_root(r / "zyt-runtime", true, true); },
       "zyt-runtime"},
      {"interpreter is a folder",
       [](auto& r) {
         // The sources are present, so the only thing that disqualifies this root is that python3
         // is a folder and not a file.
         std::filesystem::create_directories(r / "resources/zyt-runtime/python/bin/python3");
         make_root(r / "resources/zyt-runtime", false, true);
       },
       std::nullopt},
      {"nothing", [](auto&) {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that a root built by one case cannot satisfy the next.
    testing_support::TempDir resources;
    c.arrange(resources.path());
    auto found = zyt::find_shipped_runtime(resources.path());
    if (c.root) {
      ASSERT_TRUE(found.ok()) << c.name << ": " << found.error();
      EXPECT_EQ(found->interpreter, resources.path() / *c.root / "python/bin/python3") << c.name;
      EXPECT_EQ(found->source_dir, resources.path() / *c.root / "zyt") << c.name;
    } else {
      ASSERT_FALSE(found.ok()) << c.name;
      EXPECT_EQ(found.error(), "bundled zyt runtime not found (looked in " + resources.path().string() +
                                   "/resources/zyt-runtime, " + resources.path().string() + "/zyt-runtime)")
          << c.name;
    }
  }
}

TEST(ShippedRuntime, FallbackLiesUnderTheFirstCandidate) {
  auto expected = zyt::expected_shipped_runtime("/opt/orvantide");
  EXPECT_EQ(expected.interpreter, "/opt/orvantide/resources/zyt-runtime/python/bin/python3");
  EXPECT_EQ(expected.source_dir, "/opt/orvantide/resources/zyt-runtime/zyt");
}

}  // namespace
