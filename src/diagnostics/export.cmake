# The export bundle, the self-test and the command-line diagnostics modes. Bundles are
# ZIP archives written with libzip.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
target_sources(ov_diagnostics PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/export_manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_prune.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_zip.cpp)
target_link_libraries(ov_diagnostics PUBLIC PkgConfig::LIBZIP)
