# The spreadsheet export of the grid writes .xlsx with libxlsxwriter.
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
target_link_libraries(vdz_forms PUBLIC PkgConfig::XLSXWRITER)
