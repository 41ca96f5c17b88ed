# The zip copy of the company folder before the full check (libzip).
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
target_link_libraries(vdz_core PUBLIC PkgConfig::LIBZIP)
