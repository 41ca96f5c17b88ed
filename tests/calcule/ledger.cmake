# The general ledger: account keys, placeholders, note writers, rule selections, the month's tables.
set(LEDGER_SUPPORT ledger_support.cpp)
foreach(t ledger_accounts ledger_notes ledger_selection ledger_tables)
  vdz_add_test(calcule_${t}_test SOURCES ${t}_test.cpp ${LEDGER_SUPPORT} LIBS vdz_calcule)
  target_include_directories(calcule_${t}_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(calcule_${t}_test PRIVATE
    VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
    VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
endforeach()

# Posting of documents, payments and depreciation.
foreach(t ledger_payments ledger_depreciation ledger_documents)
  vdz_add_test(calcule_${t}_test SOURCES ${t}_test.cpp ${LEDGER_SUPPORT} ledger_posting_support.cpp LIBS vdz_calcule)
  target_include_directories(calcule_${t}_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(calcule_${t}_test PRIVATE
    VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
    VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
endforeach()
add_dependencies(calcule_ledger_documents_test vdz_reports)
