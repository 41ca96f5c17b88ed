vdz_add_test(core_suite_run_test SOURCES suite_run_test.cpp LIBS vdz_core)
vdz_add_test(core_suite_do_test SOURCES suite_do_test.cpp LIBS vdz_core)
