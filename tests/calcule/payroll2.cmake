# Payroll, part 2: the monthly recapitulation, the annual tax sheet.
foreach(t payroll2_recap payroll2_taxsheet)
  vdz_add_test(calcule_${t}_test SOURCES ${t}_test.cpp LIBS vdz_calcule)
  target_include_directories(calcule_${t}_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(calcule_${t}_test PRIVATE
    VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
    VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
endforeach()

# The payroll posting, on the ledger tests' company.
vdz_add_test(calcule_payroll2_posting_test SOURCES payroll2_posting_test.cpp ledger_support.cpp LIBS vdz_calcule)
target_include_directories(calcule_payroll2_posting_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(calcule_payroll2_posting_test PRIVATE
  VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
  VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
