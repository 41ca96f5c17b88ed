# The month close's carry of partner invoices and payments.
vdz_add_test(calcule_ledger_partner_close_test SOURCES ledger_partner_close_test.cpp ledger_support.cpp
             ledger_posting_support.cpp LIBS vdz_calcule)
target_include_directories(calcule_ledger_partner_close_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(calcule_ledger_partner_close_test PRIVATE
  VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
  VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
