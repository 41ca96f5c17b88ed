# Payroll, part 2: the sick-leave fund declaration, the recapitulation of computed employees,
# and the recapitulation and tax-sheet layouts printed to PDF.
foreach(t payroll2_declaration payroll2_worked)
  vdz_add_test(calcule_${t}_test SOURCES ${t}_test.cpp LIBS vdz_calcule)
  target_include_directories(calcule_${t}_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(calcule_${t}_test PRIVATE
    VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
    VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
endforeach()
if(TARGET vdz_platform_qt)
  vdz_add_test(calcule_payroll2_print_test SOURCES payroll2_print_test.cpp LIBS vdz_calcule vdz_platform_qt)
  target_include_directories(calcule_payroll2_print_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(calcule_payroll2_print_test PRIVATE
    VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
    VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
  add_dependencies(calcule_payroll2_print_test vdz_reports)
endif()
