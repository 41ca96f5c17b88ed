vdz_add_test(calcule_partners_codes_test SOURCES partners_codes_test.cpp LIBS vdz_calcule)
vdz_add_test(calcule_partners_xml_test SOURCES partners_xml_test.cpp LIBS vdz_calcule)
vdz_add_test(calcule_partners_office_test SOURCES partners_office_test.cpp LIBS vdz_calcule)
add_executable(anaf_tva_stub ${VDZ_TEST_DIR}/anaf_tva_stub.cpp)
target_link_libraries(anaf_tva_stub PRIVATE vdz_tables)
set_target_properties(anaf_tva_stub PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
vdz_add_test(calcule_partners_lookup_test SOURCES partners_lookup_test.cpp LIBS vdz_calcule vdz_testhttp)
target_compile_definitions(calcule_partners_lookup_test PRIVATE VDZ_ANAF_TVA_STUB="$<TARGET_FILE:anaf_tva_stub>")
add_dependencies(calcule_partners_lookup_test anaf_tva_stub)
vdz_add_test(calcule_partners_os_test SOURCES partners_os_test.cpp LIBS vdz_platform)
# Partner money sums, cards, balances, revaluation and company files on the ledger's fixture company.
foreach(t partners_sums partners_revaluation partners_files partners_cards partners_balances)
  vdz_add_test(calcule_${t}_test SOURCES ${t}_test.cpp ledger_support.cpp LIBS vdz_calcule)
  target_include_directories(calcule_${t}_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(calcule_${t}_test PRIVATE
    VDZ_REGISTRY_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/registry"
    VDZ_LISTS_SOURCE="${CMAKE_SOURCE_DIR}/data/instal3/lists")
endforeach()
