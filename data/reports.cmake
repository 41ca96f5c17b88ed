# Report layouts laid out beside the executables: reports/ and an empty reports/personalizate/
# for a customer's own layouts (looked up first).
file(GLOB VDZ_REPORT_LAYOUTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/reports/*)
set(VDZ_REPORT_OUTPUTS)
foreach(src ${VDZ_REPORT_LAYOUTS})
  get_filename_component(fname ${src} NAME)
  set(dst ${VDZ_RUNTIME_DIR}/reports/${fname})
  add_custom_command(OUTPUT ${dst}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VDZ_RUNTIME_DIR}/reports
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${dst}
    DEPENDS ${src}
    COMMENT "Report layout ${fname}")
  list(APPEND VDZ_REPORT_OUTPUTS ${dst})
endforeach()
add_custom_target(vdz_reports ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VDZ_RUNTIME_DIR}/reports/personalizate
  DEPENDS ${VDZ_REPORT_OUTPUTS})
