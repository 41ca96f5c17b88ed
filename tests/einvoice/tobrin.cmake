if(TARGET vdz_einvoice_qt)
  vdz_add_test(tobrin_tests SOURCES tobrin_test.cpp LIBS vdz_einvoice_qt Qt6::Test)
  add_dependencies(tobrin_tests vdz_reports structura_data vdz_media)
endif()
vdz_add_test(tobrin_app_tests SOURCES tobrin_app_test.cpp LIBS vdz_einvoice)
if(TARGET tobrin)
  # The walk under Xvfb with real key presses, started by scripts/run with the built program.
  add_test(NAME tobrin_xvfb
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tobrin_xvfb.sh $<TARGET_FILE:tobrin> ${CMAKE_SOURCE_DIR}
            ${VDZ_SHARED_FIXTURES}/ubl)
  set_tests_properties(tobrin_xvfb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
