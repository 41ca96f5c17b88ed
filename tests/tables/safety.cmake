vdz_add_test(tables_safety_tests
  SOURCES readers_safety_test.cpp crash_test.cpp
  LIBS vdz_tables)
