# The base form's report output renders through the Qt side of the report writer.
if(TARGET vdz_forms_qt)
  target_link_libraries(vdz_forms_qt PUBLIC vdz_platform_qt)
endif()
