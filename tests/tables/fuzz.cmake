# Fuzzing harnesses: table, memo and index bytes and the import's invoice text. Their seed corpus
# (tests/fixtures/fuzz/<harness>/) runs as a normal test; with clang's libFuzzer (clang-16 and
# libclang-rt-16-dev configured as the compiler) each harness is also a fuzzer of its own.
set(VDZ_FUZZ_HARNESSES table memo index import)
set(fuzz_sources)
foreach(h ${VDZ_FUZZ_HARNESSES})
  list(APPEND fuzz_sources fuzz/${h}_fuzz.cpp)
endforeach()
vdz_add_test(fuzz_corpus_tests
  SOURCES fuzz/corpus_test.cpp ${fuzz_sources}
  LIBS vdz_tables vdz_forms)
target_include_directories(fuzz_corpus_tests PRIVATE ${VDZ_TEST_DIR})

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles("
#include <cstddef>
#include <cstdint>
extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }" VDZ_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
if(VDZ_HAVE_LIBFUZZER)
  foreach(h ${VDZ_FUZZ_HARNESSES})
    set(lib vdz_tables)
    if(h STREQUAL "import")
      set(lib vdz_forms)
    endif()
    add_executable(fuzz_${h} ${VDZ_TEST_DIR}/fuzz/${h}_fuzz.cpp ${VDZ_TEST_DIR}/fuzz/entry.cpp)
    target_compile_definitions(fuzz_${h} PRIVATE VDZ_FUZZ_ENTRY=fuzz_${h})
    target_compile_options(fuzz_${h} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${h} PRIVATE -fsanitize=fuzzer)
    target_include_directories(fuzz_${h} PRIVATE ${VDZ_TEST_DIR})
    target_link_libraries(fuzz_${h} PRIVATE ${lib})
    set_target_properties(fuzz_${h} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
  message(STATUS "Fuzzers: build/fuzz/fuzz_<harness> (table, memo, index, import); run with tests/fixtures/fuzz/<harness>")
else()
  message(STATUS "Fuzzers skipped: the compiler has no libFuzzer (configure with clang++-16 and libclang-rt-16-dev)")
endif()
