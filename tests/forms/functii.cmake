vdz_add_test(functii_tests SOURCES functii_test.cpp LIBS vdz_forms)
