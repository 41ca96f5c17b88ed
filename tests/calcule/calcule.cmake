vdz_add_test(calcule_proc_test SOURCES proc_test.cpp LIBS vdz_calcule)
