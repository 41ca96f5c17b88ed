# Stock checks and the retail-shop discharge, on the ledger tests' company.
foreach(t stock_checks stock_documents stock_discharge)
  vdz_add_test(calcule_${t}_test SOURCES ${t}_test.cpp ledger_support.cpp LIBS vdz_calcule)
  target_include_directories(calcule_${t}_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(calcule_${t}_test PRIVATE
    VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
    VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists"
    VDZ_STOCK_GOLDEN="${CMAKE_SOURCE_DIR}/tests/fixtures")
endforeach()

# The value check, over the ledger's supplier invoice total.
vdz_add_test(calcule_stock_values_test SOURCES stock_values_test.cpp ledger_support.cpp LIBS vdz_calcule)
target_include_directories(calcule_stock_values_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(calcule_stock_values_test PRIVATE
  VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
  VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
