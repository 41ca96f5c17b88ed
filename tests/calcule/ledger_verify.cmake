# The ledger's data checks: instruments, chart and notes, payments, staff, chart completion.
vdz_add_test(calcule_ledger_verify_test SOURCES ledger_verify_test.cpp ledger_support.cpp LIBS vdz_calcule)
target_include_directories(calcule_ledger_verify_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(calcule_ledger_verify_test PRIVATE
  VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
  VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
