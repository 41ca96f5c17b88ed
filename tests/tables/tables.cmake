vdz_add_test(tables_tests
  SOURCES table_test.cpp workspace_test.cpp index_test.cpp sharing_test.cpp roundtrip_test.cpp fixtures_test.cpp damage_test.cpp structure_test.cpp
  LIBS vdz_tables)
