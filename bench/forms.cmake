# A browse form over many rows: its opening and a sort of its rows.
if(TARGET vdz_forms_qt)
  vdz_add_bench(forms_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms_bench.cpp LIBS vdz_forms_qt)
endif()
