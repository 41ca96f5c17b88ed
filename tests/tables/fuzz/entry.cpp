// The libFuzzer entry of one harness (VDZ_FUZZ_ENTRY names it).
#include <cstddef>
#include <cstdint>

int VDZ_FUZZ_ENTRY(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return VDZ_FUZZ_ENTRY(data, size); }
