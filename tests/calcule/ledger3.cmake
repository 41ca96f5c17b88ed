# The month lock of batch runs; the trial balance and closing notes.
vdz_add_test(calcule_month_lock_test SOURCES month_lock_test.cpp LIBS vdz_calcule)
target_include_directories(calcule_month_lock_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
