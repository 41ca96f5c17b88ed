# Stock and invoicing: prices, line VAT, numbering, stock on hand, batches, the value report.
set(STOCK_SUPPORT ledger_support.cpp)
set(STOCK_TESTS stock_prices stock_vat stock_onhand stock_numbering stock_valuereport stock_holders stock_lines
  stock_utilities stock_assets)
list(TRANSFORM STOCK_TESTS APPEND _test.cpp)
vdz_add_test(calcule_stock_tests SOURCES ${STOCK_TESTS} ${STOCK_SUPPORT} LIBS vdz_calcule)
target_include_directories(calcule_stock_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(calcule_stock_tests PRIVATE
  VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
  VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
if(TARGET vdz_platform_qt)
  vdz_add_test(calcule_stock_print_test SOURCES stock_print_test.cpp ${STOCK_SUPPORT} LIBS vdz_calcule vdz_platform_qt)
  target_include_directories(calcule_stock_print_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(calcule_stock_print_test PRIVATE
    VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
    VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
  add_dependencies(calcule_stock_print_test vdz_reports)
endif()
