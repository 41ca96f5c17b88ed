if(TARGET vdz_einvoice_qt)
  vdz_add_bench(tobrin_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tobrin_bench.cpp LIBS vdz_einvoice_qt)
endif()
