vdz_add_bench(vat_bench SOURCES vat_bench.cpp LIBS vdz_calcule)
target_compile_definitions(vat_bench PRIVATE VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry")
