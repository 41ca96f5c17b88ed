vdz_add_bench(datalayer_bench SOURCES datalayer_bench.cpp LIBS vdz_core)
