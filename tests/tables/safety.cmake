vdz_add_test(tables_safety_tests
  SOURCES readers_safety_test.cpp crash_test.cpp refused_write_test.cpp container_test.cpp
  LIBS vdz_tables)
