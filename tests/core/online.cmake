vdz_add_test(core_online_test SOURCES online_test.cpp LIBS vdz_core vdz_testhttp)
vdz_add_test(core_vld_nota_test SOURCES vld_nota_test.cpp LIBS vdz_core)
