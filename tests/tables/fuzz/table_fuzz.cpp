// Table bytes: any file opens as a table or gives the damaged-file outcome, every field of every
// row reads as a value or a row error, walks end, and a file only read stays as it was.
#include "fuzz/fuzz_support.h"
#include "tables/dbf/table.h"

using namespace tables;

int fuzz_table(const uint8_t* data, size_t size) {
    const auto p = vdzfuzz::scratch() / "t.dbf";
    vdzfuzz::put(p, data, size);
    std::filesystem::remove(vdzfuzz::scratch() / "t.cdx");
    std::filesystem::remove(vdzfuzz::scratch() / "t.fpt");
    const std::string before = vdzfuzz::get(p);
    for (bool validate : {true, false}) {
        OpenOptions o;
        o.validate_header = validate;
        o.read_only = true;
        auto t = Table::open(p, o);
        if (!t) continue;
        Table& tb = **t;
        const uint32_t n = tb.row_count();
        for (uint32_t r = 1; r <= n && r <= 4096; ++r) {
            if (!tb.go(r).ok()) break;
            for (int f = 0; f < tb.field_count(); ++f) (void)tb.get(f);
            (void)tb.deleted();
        }
        uint32_t steps = 0;
        if (tb.go_top().ok())
            while (!tb.eof() && steps++ <= n + 1)
                if (!tb.skip(1).ok()) break;
        if (steps > n + 1) vdzfuzz::fault("a walk went past the row count");
    }
    if (vdzfuzz::get(p) != before) vdzfuzz::fault("reading changed the table file");
    return 0;
}
