vdz_add_test(script_tests SOURCES script_test.cpp LIBS vdz_platform)
