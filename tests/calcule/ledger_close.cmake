# The month close: the next-month frame and the carries of balances and stock.
foreach(t ledger_next_month ledger_month_close ledger_closing_sequence)
  vdz_add_test(calcule_${t}_test SOURCES ${t}_test.cpp ledger_support.cpp ledger_posting_support.cpp LIBS vdz_calcule)
  target_include_directories(calcule_${t}_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(calcule_${t}_test PRIVATE
    VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
    VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
endforeach()
