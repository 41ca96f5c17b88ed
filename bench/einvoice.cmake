# The flattening and the import of UBL invoices, beside libxml2's parse of the same texts.
pkg_check_modules(VDZ_LIBXML2 IMPORTED_TARGET libxml-2.0)
if(VDZ_LIBXML2_FOUND)
  vdz_add_bench(einvoice_bench SOURCES einvoice_bench.cpp LIBS vdz_einvoice PkgConfig::VDZ_LIBXML2)
else()
  message(STATUS "libxml2 not found: einvoice_bench is not built")
endif()
