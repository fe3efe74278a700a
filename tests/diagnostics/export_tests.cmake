# The export bundle, the self-test and the command-line modes.
ov_add_test_suite(diagnostics_export
  SOURCES
    journal_fixture.cpp export_fixture.cpp zip_read_back.cpp export_zip_test.cpp export_bundle_test.cpp
    export_now_test.cpp selftest_test.cpp cli_modes_test.cpp)
