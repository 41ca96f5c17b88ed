# The month lock, on a company folder made by the test.
vdz_add_test(calcule_ledger_lock_test SOURCES ledger_lock_test.cpp ../core/month_fixture.cpp
             LIBS vdz_calcule)
target_include_directories(calcule_ledger_lock_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(calcule_ledger_lock_test install_data lists_data)
