# The export bundle, the self-test and the command-line diagnostics modes. Bundles are
# ZIP archives written with libzip; their launch copies are deflated with zlib
# beforehand, in parallel; GLOBAL because the programs link this library's
# dependencies from the top level.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET GLOBAL zlib)
target_sources(ov_diagnostics PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cli_modes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_bundle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_now.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_prune.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_zip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launch_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selftest.cpp)
target_link_libraries(ov_diagnostics PUBLIC PkgConfig::LIBZIP PkgConfig::ZLIB)
