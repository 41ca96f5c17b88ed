# The Qt side of the report writer writes multi-page TIFF files through libtiff.
if(TARGET vdz_platform_qt)
  pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
  target_link_libraries(vdz_platform_qt PUBLIC PkgConfig::LIBTIFF)
endif()
