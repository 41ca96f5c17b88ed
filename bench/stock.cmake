vdz_add_bench(stock_bench SOURCES stock_bench.cpp LIBS vdz_calcule)
