# ov_add_library(<name> SOURCES ... [DEPS ...]): a static library ov_<name> of one subsystem.
# Sources include headers as "<folder>/<file>.h" from src/. Port functions are left
# unresolved here: the final link chooses the headless or the Linux port.
function(ov_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(ov_${name} STATIC ${ARG_SOURCES})
  target_include_directories(ov_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(ov_${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY OV_LIBRARIES ov_${name})
endfunction()

# ov_add_port(<name> SOURCES ... [DEPS ...]): a port library ov_port_<name> that defines the
# declarations of src/port/*.h. It is not part of OV_LIBRARIES: a program links exactly one.
function(ov_add_port name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(ov_port_${name} STATIC ${ARG_SOURCES})
  target_include_directories(ov_port_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(ov_port_${name} PUBLIC ${ARG_DEPS})
endfunction()
