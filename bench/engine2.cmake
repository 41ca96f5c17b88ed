vdz_add_bench(engine2_bench SOURCES engine2_bench.cpp LIBS vdz_tables)
