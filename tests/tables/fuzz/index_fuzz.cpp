// Index bytes: beside a sound table, any .cdx opens with its tags or is reported damaged; walks,
// seeks and a change of a row end with a result (1684 for damage), never a crash or a loop.
#include "fuzz/fuzz_support.h"
#include "tables/cdx/cdx.h"
#include "tables/dbf/table.h"

using namespace tables;

// Puts the input beside a known 40-row table as its .cdx, then uses it twice: through CdxFile
// alone, verifying each tag that opens, and through Table, shared and then exclusive. Errors are
// accepted outcomes and are dropped; an overlong walk aborts.
int fuzz_index(const uint8_t* data, size_t size) {
    const auto& dir = vdzfuzz::scratch();
    // Built once per process and kept as bytes.
    static const std::string dbf = [&] {
        std::filesystem::remove(dir / "x.dbf");
        std::filesystem::remove(dir / "x.cdx");
        auto t = Table::create(dir / "x.dbf", {fchar("code", 6), fnum("amount", 8, 2), fint("id")});
        if (!t) vdzfuzz::fault("cannot create the indexed table");
        // 7 and 40 share no factor, so i * 7 % 40 gives 40 different codes out of order.
        for (int i = 0; i < 40; ++i) {
            (void)(*t)->append_blank();
            (void)(*t)->replace("code", Value("c" + std::to_string(i * 7 % 40)));
            (void)(*t)->replace("amount", Value(i * 1.5));
            (void)(*t)->replace("id", Value(i));
        }
        TagInfo a;
        a.name = "code";
        a.key_text = "code";
        (void)(*t)->add_tag(a);
        // Closes the table before its bytes are read.
        t->reset();
        return vdzfuzz::get(dir / "x.dbf");
    }();
    // Restored on each run, because the row change below may have altered the table.
    vdzfuzz::put(dir / "x.dbf", dbf.data(), dbf.size());
    vdzfuzz::put(dir / "x.cdx", data, size);
    {
        CdxOptions o;
        o.read_only = true;
        if (auto f = CdxFile::open(dir / "x.cdx", o)) {
            if (auto defs = (*f)->tags())
                for (const auto& d : *defs)
                    if (auto ix = (*f)->open_tag(d.info.name)) (void)(*ix)->verify();
        }
    }
    for (bool exclusive : {false, true}) {
        OpenOptions o;
        o.exclusive = exclusive;
        auto t = Table::open(dir / "x.dbf", o);
        if (!t) continue;
        Table& tb = **t;
        for (const auto& tag : tb.tags()) {
            if (!tb.set_order(tag.name).ok()) continue;
            uint32_t steps = 0;
            if (tb.go_top().ok())
                while (!tb.eof() && steps++ <= 41)
                    if (!tb.skip(1).ok()) break;
            // A full walk reaches eof with steps at 40; a loop in the damaged index would pass 41.
            if (steps > 41) vdzfuzz::fault("a walk went past the row count");
            (void)tb.seek(Value("c1"));
            (void)tb.seek(Value(3.0));
            if (tb.go(5).ok() && tb.replace("code", Value("zz")).ok()) (void)tb.flush();
            (void)tb.table_revert();
        }
    }
    return 0;
}
