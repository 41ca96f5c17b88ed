# The window icon media/"notepad purple.ico", drawn at build time by a small generator.
add_executable(icon_gen ${CMAKE_CURRENT_SOURCE_DIR}/icon_gen.cpp)
set_target_properties(icon_gen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(VDZ_ICON "${VDZ_RUNTIME_DIR}/media/notepad purple.ico")
add_custom_command(
  OUTPUT ${VDZ_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VDZ_RUNTIME_DIR}/media
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:icon_gen> ${VDZ_ICON}
  DEPENDS icon_gen
  COMMENT "Drawing the window icon"
  VERBATIM)
add_custom_target(vdz_media ALL DEPENDS ${VDZ_ICON})
