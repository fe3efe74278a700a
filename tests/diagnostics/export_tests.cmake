# The export bundle, the self-test and the command-line modes.
ov_add_test_suite(diagnostics_export
  SOURCES
    journal_fixture.cpp export_fixture.cpp zip_read_back.cpp export_zip_test.cpp export_bundle_test.cpp
    export_now_test.cpp selftest_test.cpp cli_modes_test.cpp launch_copy_test.cpp record_round_trip_test.cpp)

# The program's own entry on the headless port, so that the modes can be run the way the
# product runs them: in a process of their own, with its exit code and output.
add_executable(diagnostics_modes_program ${CMAKE_SOURCE_DIR}/src/main/main.cpp)
target_link_libraries(diagnostics_modes_program PRIVATE ov_core_headless)
ov_add_test_suite(diagnostics_modes
  SOURCES journal_fixture.cpp export_fixture.cpp modes_process_test.cpp)
target_compile_definitions(tests_diagnostics_modes PRIVATE OV_MODES_PROGRAM="$<TARGET_FILE:diagnostics_modes_program>")
add_dependencies(tests_diagnostics_modes diagnostics_modes_program)

# The tray's export body works on the process-wide journal, published once per process.
ov_add_test_suite(diagnostics_export_thread SOURCES journal_fixture.cpp export_fixture.cpp export_thread_test.cpp)
