# Spreadsheet and word-processor files of the partners procedures (src/calcule/partners).
pkg_check_modules(VDZ_XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
pkg_check_modules(VDZ_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(VDZ_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(VDZ_FREEXL REQUIRED IMPORTED_TARGET freexl)
target_link_libraries(vdz_calcule PUBLIC PkgConfig::VDZ_XLSXWRITER PkgConfig::VDZ_LIBZIP PkgConfig::VDZ_PUGIXML
  PkgConfig::VDZ_FREEXL)
