# The label table of the e-invoice detail form, written from its readable source at build time.
add_executable(structura_gen ${CMAKE_CURRENT_SOURCE_DIR}/structura_gen.cpp)
target_link_libraries(structura_gen PRIVATE vdz_einvoice)
set_target_properties(structura_gen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_custom_command(
  OUTPUT ${VDZ_RUNTIME_DIR}/structura.dbf
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:structura_gen> ${CMAKE_CURRENT_SOURCE_DIR}/structura.txt ${VDZ_RUNTIME_DIR}/structura.dbf
  DEPENDS structura_gen ${CMAKE_CURRENT_SOURCE_DIR}/structura.txt
  COMMENT "Writing structura.dbf")
add_custom_target(structura_data ALL DEPENDS ${VDZ_RUNTIME_DIR}/structura.dbf)
