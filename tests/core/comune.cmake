vdz_add_test(comune_tests SOURCES comune_test.cpp LIBS vdz_core)
