# The shared lists of the installation folder (sarb, OPP, TVAURI, lace, tip_misc, the seed chart
# cont), written with their rows into instal3/ beside the executables.
file(GLOB VDZ_LIST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/instal3/lists/*.txt)
add_executable(lists_gen ${CMAKE_CURRENT_SOURCE_DIR}/lists_gen.cpp)
target_link_libraries(lists_gen PRIVATE vdz_core)
set_target_properties(lists_gen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_custom_command(
  OUTPUT ${VDZ_RUNTIME_DIR}/instal3/lace.dbf
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:lists_gen> ${CMAKE_CURRENT_SOURCE_DIR}/instal3/lists ${VDZ_RUNTIME_DIR}/instal3
  DEPENDS lists_gen ${VDZ_LIST_SOURCES}
  COMMENT "Writing the shared lists of instal3/")
add_custom_target(lists_data ALL DEPENDS ${VDZ_RUNTIME_DIR}/instal3/lace.dbf)
