vdz_add_test(cdx_tests
  SOURCES cdx_fixture_test.cpp
  LIBS vdz_tables)
