vdz_add_bench(posting_bench SOURCES posting_bench.cpp LIBS vdz_calcule)
target_compile_definitions(posting_bench PRIVATE
  VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
  VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
