# The table registry `install` and the installation's shipped tables, written into instal3/
# beside the executables from data/instal3/registry/*.txt (one block per table, any number of files).
file(GLOB VDZ_REGISTRY_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/instal3/registry/*.txt)
add_executable(install_gen ${CMAKE_CURRENT_SOURCE_DIR}/install_gen.cpp)
target_link_libraries(install_gen PRIVATE vdz_core)
set_target_properties(install_gen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(VDZ_INSTAL3_DIR ${VDZ_RUNTIME_DIR}/instal3)
add_custom_command(
  OUTPUT ${VDZ_INSTAL3_DIR}/install.dbf
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:install_gen> ${CMAKE_CURRENT_SOURCE_DIR}/instal3/registry ${VDZ_INSTAL3_DIR}
  DEPENDS install_gen ${VDZ_REGISTRY_SOURCES}
  COMMENT "Writing instal3/install.dbf")
add_custom_target(install_data ALL DEPENDS ${VDZ_INSTAL3_DIR}/install.dbf)
