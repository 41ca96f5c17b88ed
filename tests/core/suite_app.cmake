vdz_add_test(suite_app_tests SOURCES settings_test.cpp helpers_test.cpp decoders_test.cpp LIBS vdz_core)
