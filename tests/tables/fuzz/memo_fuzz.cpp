// Memo bytes: under a table whose memo pointers name blocks 8 to 15, every value reads or gives a
// row error (no allocation beyond the file's size), and a new value goes at the end of the file.
#include "fuzz/fuzz_support.h"
#include "tables/dbf/table.h"

using namespace tables;

int fuzz_memo(const uint8_t* data, size_t size) {
    const auto& dir = vdzfuzz::scratch();
    static const std::string dbf = [&] {
        std::filesystem::remove(dir / "m.dbf");
        std::filesystem::remove(dir / "m.fpt");
        {
            auto t = Table::create(dir / "m.dbf", {fmemo("notes"), fmemo("more")});
            if (!t) vdzfuzz::fault("cannot create the memo table");
        }
        // Rows pointing at blocks 8 to 15: the first values of a file of 64-byte blocks (other
        // block sizes put them in the header or past the end).
        std::string b = vdzfuzz::get(dir / "m.dbf");
        const size_t hl = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8;
        const size_t rl = static_cast<unsigned char>(b[10]) | static_cast<unsigned char>(b[11]) << 8;
        b.resize(hl);
        for (uint32_t r = 0; r < 4; ++r) {
            std::string row(rl, '\0');
            row[0] = ' ';
            for (int f = 0; f < 2; ++f) {
                const uint32_t block = 8 + r * 2 + static_cast<uint32_t>(f);
                for (int k = 0; k < 4; ++k) row[1 + static_cast<size_t>(f) * 4 + static_cast<size_t>(k)] = static_cast<char>(block >> (8 * k));
            }
            b += row;
        }
        b.push_back('\x1a');
        b[4] = 4;
        return b;
    }();
    vdzfuzz::put(dir / "m.dbf", dbf.data(), dbf.size());
    vdzfuzz::put(dir / "m.fpt", data, size);
    {
        auto t = Table::open(dir / "m.dbf");
        if (!t) return 0;  // a memo header that cannot be used: 41
        for (uint32_t r = 1; r <= 4; ++r) {
            if (!(*t)->go(r).ok()) break;
            (void)(*t)->get(0);
            (void)(*t)->get(1);
        }
        if ((*t)->go(1).ok() && (*t)->replace("notes", Value(std::string(100, 'n'))).ok()) (void)(*t)->flush();
    }
    const auto grown = std::filesystem::file_size(dir / "m.fpt");
    if (grown > size + 1024 + 65536) vdzfuzz::fault("a memo write left a hole in the memo file");
    return 0;
}
