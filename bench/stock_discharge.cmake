vdz_add_bench(stock_discharge_bench SOURCES stock_discharge_bench.cpp ${CMAKE_SOURCE_DIR}/tests/calcule/ledger_support.cpp LIBS vdz_calcule)
target_include_directories(stock_discharge_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(stock_discharge_bench PRIVATE
  VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
  VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists"
  VDZ_BENCH_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
