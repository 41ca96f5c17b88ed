vdz_add_test(engine2_tests
  SOURCES engine2_index_test.cpp engine2_buffer_test.cpp engine2_txn_test.cpp engine2_view_test.cpp
  LIBS vdz_tables)
