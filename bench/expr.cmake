vdz_add_bench(expr_bench SOURCES expr_bench.cpp LIBS vdz_tables)
