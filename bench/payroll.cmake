vdz_add_bench(payroll_bench SOURCES payroll_bench.cpp LIBS vdz_calcule)
target_compile_definitions(payroll_bench PRIVATE VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry")
