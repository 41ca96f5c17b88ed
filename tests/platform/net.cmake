vdz_add_test(net_tests SOURCES net_test.cpp LIBS vdz_platform vdz_testhttp)
