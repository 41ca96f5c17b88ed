vdz_add_test(suite_app_tests SOURCES settings_test.cpp helpers_test.cpp decoders_test.cpp LIBS vdz_core)
vdz_add_test(month_tests SOURCES month_fixture.cpp code_tables_test.cpp open_month_test.cpp upgrades_test.cpp LIBS vdz_core)
add_dependencies(month_tests install_data lists_data)
