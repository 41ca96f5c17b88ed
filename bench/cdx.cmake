vdz_add_bench(cdx_bench SOURCES cdx_bench.cpp LIBS vdz_tables)
