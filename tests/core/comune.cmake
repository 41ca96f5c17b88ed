vdz_add_test(comune_tests SOURCES comune_test.cpp LIBS vdz_core)
vdz_add_test(open_fis_tests SOURCES open_fis_test.cpp LIBS vdz_core)
vdz_add_test(config_tests SOURCES config_test.cpp LIBS vdz_core)
vdz_add_test(core_files_tests SOURCES files_test.cpp LIBS vdz_core)
