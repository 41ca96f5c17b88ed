vdz_add_test(core_salvari_test SOURCES salvari_test.cpp LIBS vdz_core)
