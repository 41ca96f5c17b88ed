# The register's forms build on the Qt side of the form framework; the program `tobrin` is
# laid out in ${VDZ_RUNTIME_DIR} beside its data (reports/, media/, structura).
if(TARGET vdz_einvoice_qt)
  target_link_libraries(vdz_einvoice_qt PUBLIC vdz_forms_qt)
  add_executable(tobrin ${CMAKE_CURRENT_LIST_DIR}/app/main.cpp)
  target_link_libraries(tobrin PRIVATE vdz_einvoice_qt)
  add_dependencies(tobrin vdz_reports structura_data vdz_media)
endif()
