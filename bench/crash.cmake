vdz_add_bench(crash_bench SOURCES crash_bench.cpp LIBS vdz_tables)
target_include_directories(crash_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/tables)
