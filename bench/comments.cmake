vdz_add_bench(comments_bench SOURCES comments_bench.cpp LIBS vdz_forms)
