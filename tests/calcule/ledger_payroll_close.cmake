# The month close of payroll: the next month's employees and settings, the expense advances.
vdz_add_test(calcule_ledger_payroll_close_test SOURCES ledger_payroll_close_test.cpp ledger_support.cpp
             LIBS vdz_calcule)
target_include_directories(calcule_ledger_payroll_close_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(calcule_ledger_payroll_close_test PRIVATE
  VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
  VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
