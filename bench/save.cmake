# The buffered save of a form's workspace under table buffering.
vdz_add_bench(save_bench SOURCES save_bench.cpp LIBS vdz_forms)
