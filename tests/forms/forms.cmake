vdz_add_test(forms_rules_test SOURCES rules_test.cpp LIBS vdz_forms)
if(VDZ_QT)
  vdz_add_test(forms_gui_test SOURCES gui_test.cpp gui_support.cpp LIBS vdz_forms_qt Qt6::Test)
endif()
