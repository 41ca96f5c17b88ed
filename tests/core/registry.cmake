vdz_add_test(registry_tests SOURCES registry_test.cpp LIBS vdz_core)
add_dependencies(registry_tests install_data)
