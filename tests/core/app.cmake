vdz_add_test(core_app_test SOURCES app_test.cpp LIBS vdz_core)
