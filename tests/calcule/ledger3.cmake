# The month lock of batch runs; the trial balance and closing notes.
vdz_add_test(calcule_month_lock_test SOURCES month_lock_test.cpp LIBS vdz_calcule)
target_include_directories(calcule_month_lock_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
vdz_add_test(calcule_ledger_balance_test SOURCES ledger_balance_test.cpp ledger_support.cpp ledger_posting_support.cpp LIBS vdz_calcule)
target_include_directories(calcule_ledger_balance_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(calcule_ledger_balance_test PRIVATE
  VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
  VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
vdz_add_test(calcule_ledger_account_checks_test SOURCES ledger_account_checks_test.cpp ledger_support.cpp LIBS vdz_calcule)
target_include_directories(calcule_ledger_account_checks_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(calcule_ledger_account_checks_test PRIVATE
  VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
  VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
vdz_add_test(calcule_ledger_partner_balance_test SOURCES ledger_partner_balance_test.cpp ledger_support.cpp LIBS vdz_calcule)
target_include_directories(calcule_ledger_partner_balance_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(calcule_ledger_partner_balance_test PRIVATE
  VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
  VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
if(TARGET vdz_platform_qt)
  vdz_add_test(calcule_ledger_reports_test SOURCES ledger_reports_test.cpp ledger_support.cpp ledger_posting_support.cpp
    LIBS vdz_calcule vdz_platform_qt)
  target_include_directories(calcule_ledger_reports_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(calcule_ledger_reports_test PRIVATE
    VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
    VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
  add_dependencies(calcule_ledger_reports_test vdz_reports)
endif()
