vdz_add_test(core_suite_run_test SOURCES suite_run_test.cpp LIBS vdz_core)
