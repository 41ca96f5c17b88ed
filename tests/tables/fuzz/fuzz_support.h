#pragma once
// Helpers of the fuzzing harnesses: one scratch folder per process, files written and read back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace vdzfuzz {

inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "vdz-fuzz-XXXXXX").string();
        char* d = ::mkdtemp(t.data());
        return std::filesystem::path(d ? d : "/tmp");
    }();
    return dir;
}

inline void put(const std::filesystem::path& p, const void* data, size_t n) {
    std::error_code ec;
    std::filesystem::permissions(p, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return;
    if (n) std::fwrite(data, 1, n, f);
    std::fclose(f);
}

inline std::string get(const std::filesystem::path& p) {
    std::string out;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

// A harness found a fault: stop loudly (libFuzzer and the corpus test both see the abort).
inline void fault(const char* what) {
    std::fprintf(stderr, "fuzz fault: %s\n", what);
    std::abort();
}

}  // namespace vdzfuzz
