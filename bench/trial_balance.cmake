# The trial balance on a month of 200,000 note lines and 2,000 accounts (the test company's tables).
find_package(GTest QUIET)
if(GTest_FOUND)
  vdz_add_bench(trial_balance_bench SOURCES trial_balance_bench.cpp
    ${CMAKE_SOURCE_DIR}/tests/calcule/ledger_support.cpp ${CMAKE_SOURCE_DIR}/tests/support/test_support.cpp
    LIBS vdz_calcule GTest::gtest)
  target_include_directories(trial_balance_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(trial_balance_bench PRIVATE
    VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
    VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists"
    VDZ_SHARED_FIXTURES="${CMAKE_SOURCE_DIR}/../shared/fixtures"
    VDZ_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    VDZ_RUNTIME_DIR="${VDZ_RUNTIME_DIR}")
endif()
