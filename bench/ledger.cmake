vdz_add_bench(ledger_bench SOURCES ledger_bench.cpp LIBS vdz_calcule)
