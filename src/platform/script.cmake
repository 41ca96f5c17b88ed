# The sandboxed Lua 5.4 host (src/platform/script).
pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
target_link_libraries(vdz_platform PUBLIC PkgConfig::LUA54)
