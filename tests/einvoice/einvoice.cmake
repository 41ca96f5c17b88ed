vdz_add_test(einvoice_tests SOURCES import_test.cpp detail_test.cpp LIBS vdz_einvoice)
