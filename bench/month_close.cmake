vdz_add_bench(month_close_bench SOURCES month_close_bench.cpp LIBS vdz_calcule)
target_compile_definitions(month_close_bench PRIVATE VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry")
