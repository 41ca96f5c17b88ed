if(TARGET vdz_forms_qt)
  vdz_add_test(lst1rap_tests SOURCES lst1rap_test.cpp ../platform/report_invoice.cpp LIBS vdz_forms_qt)
  add_dependencies(lst1rap_tests vdz_reports)
endif()
if(TARGET vdz_platform_qt)
  # pugixml reads the invoices' expected values independently of the register's own flattening.
  find_package(pugixml REQUIRED)
  vdz_add_test(lst1rap_efactura_tests SOURCES lst1rap_efactura_test.cpp ../platform/report_invoice.cpp
               LIBS vdz_einvoice vdz_platform_qt pugixml::pugixml)
  add_dependencies(lst1rap_efactura_tests vdz_reports structura_data)
endif()
