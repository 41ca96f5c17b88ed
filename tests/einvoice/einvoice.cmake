vdz_add_test(einvoice_tests SOURCES import_test.cpp detail_test.cpp concurrency_test.cpp LIBS vdz_einvoice)
# The label table the build writes is read by the tests.
add_dependencies(einvoice_tests structura_data)
