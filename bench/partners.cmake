vdz_add_bench(partners_bench SOURCES partners_bench.cpp LIBS vdz_calcule)
