# HTTP on libcurl (src/platform/net).
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(vdz_platform PUBLIC PkgConfig::LIBCURL)
