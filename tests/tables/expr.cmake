vdz_add_test(expr_tests SOURCES expr_test.cpp expr_table_test.cpp LIBS vdz_tables)
