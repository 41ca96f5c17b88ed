if(VDZ_QT)
  vdz_add_test(forms_access_test SOURCES access_test.cpp LIBS vdz_forms_qt)
endif()
