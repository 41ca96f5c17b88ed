vdz_add_bench(tables_bench SOURCES tables_bench.cpp LIBS vdz_tables)
