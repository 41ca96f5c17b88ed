vdz_add_bench(payroll2_bench SOURCES payroll2_bench.cpp LIBS vdz_calcule)
target_compile_definitions(payroll2_bench PRIVATE
  VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
  VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
