# A backup of a company year: twelve months of documents, lines, articles and partners.
vdz_add_bench(salvari_bench SOURCES salvari_bench.cpp LIBS vdz_core)
target_include_directories(salvari_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
