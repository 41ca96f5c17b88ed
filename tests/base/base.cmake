vdz_add_test(base_tests SOURCES base_test.cpp LIBS vdz_base)
