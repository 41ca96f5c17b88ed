vdz_add_bench(suite_app_bench SOURCES suite_app_bench.cpp LIBS vdz_core)
target_compile_definitions(suite_app_bench PRIVATE VDZ_RUNTIME_DIR="${VDZ_RUNTIME_DIR}")
add_dependencies(suite_app_bench install_data lists_data)
