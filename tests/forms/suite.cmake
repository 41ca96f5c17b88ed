if(VDZ_QT)
  vdz_add_test(forms_suite_test SOURCES suite_test.cpp gui_support.cpp LIBS vdz_forms_qt vdz_testhttp Qt6::Test)
endif()
