vdz_add_test(comune_tests SOURCES comune_test.cpp LIBS vdz_core)
vdz_add_test(open_fis_tests SOURCES open_fis_test.cpp LIBS vdz_core)
