# The build identity baked into the program: version, source revision, target and profile.
execute_process(
  COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE OV_GIT_SHA_FULL
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET)
if(OV_GIT_SHA_FULL MATCHES "^[0-9a-f]+$")
  string(SUBSTRING "${OV_GIT_SHA_FULL}" 0 12 OV_GIT_SHA)
else()
  set(OV_GIT_SHA "000000000000")
endif()
string(TOLOWER "${CMAKE_SYSTEM_NAME}" OV_TARGET_OS)
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" OV_TARGET_ARCH)
if(OV_TARGET_ARCH STREQUAL "amd64")
  set(OV_TARGET_ARCH "x86_64")
endif()
set(OV_DESKTOP_VERSION "${PROJECT_VERSION}")
set(OV_BUILD_PROFILE "release")
