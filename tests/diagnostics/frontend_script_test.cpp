/*
 * Checks the text of the diagnostics script meant for the program's web pages by searching it for
 * exact fragments. The expected origins are built with the framework's own helper and scheme
 * constant, so the list follows a change in either.
 */
#include "diagnostics/frontend_script.h"

#include <gtest/gtest.h>

#include "framework/uri_schemes.h"
#include "main/handlers.h"

namespace {

TEST(FrontendScript, ReportsFromExactlyTheOriginsOfTheProgramsOwnPages) {
  using port::LocalOriginStyle;
  const std::string expected = "['" + framework::scheme_origin(LocalOriginStyle::http_subdomain, framework::kAssetScheme) +
                               "', '" +
                               framework::scheme_origin(LocalOriginStyle::http_subdomain, framework::kAssetScheme, true) +
                               "', '" + framework::scheme_origin(LocalOriginStyle::scheme_localhost, framework::kAssetScheme) +
                               "']";
  EXPECT_NE(diagnostics::frontend_script().find("var OWN_ORIGINS = " + expected + ";"), std::string::npos) << expected;
}

TEST(FrontendScript, IsTheInitialisationScriptStartUpGivesTheDiagnosticsPlugin) {
  const std::string& script = diagnostics::frontend_script();
  EXPECT_EQ(script.rfind("// The dashboard's diagnostics script", 0), 0u);
  EXPECT_NE(script.find("diagnostics_webview_event"), std::string::npos);
  // Comparing addresses shows that both functions hand out one string object, so the two texts
  // cannot drift apart.
  EXPECT_EQ(&shell::frontend_diagnostics_script(), &script);
}

}  // namespace
