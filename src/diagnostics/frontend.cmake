# The diagnostics commands, the front-end intake and the pages' diagnostics script. The
# script is one file for the program and for its script tests; the build embeds it as a
# text constant and reconfigures when it changes.
set(ov_frontend_script ${CMAKE_CURRENT_SOURCE_DIR}/frontend_script.js)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ov_frontend_script})
file(READ ${ov_frontend_script} OV_FRONTEND_SCRIPT)
string(FIND "${OV_FRONTEND_SCRIPT}" ")ovjs\"" ov_frontend_script_delimiter)
if(NOT ov_frontend_script_delimiter EQUAL -1)
  message(FATAL_ERROR "frontend_script.js holds the embedding delimiter )ovjs\"")
endif()
configure_file(frontend_script_text.h.in ${CMAKE_BINARY_DIR}/generated/diagnostics/frontend_script_text.h @ONLY)

target_sources(ov_diagnostics PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands_arguments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frontend_event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frontend_script.cpp)
