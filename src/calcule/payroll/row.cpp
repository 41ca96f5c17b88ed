/*
 * Copies a table record into three maps, of numbers, texts and dates, keyed by field name, and
 * writes back what changed. `read` fills the maps, the accessors give a neutral value for absent
 * names, and `write` compares with an earlier copy.
 */
#include "calcule/payroll/row.h"

#include <cmath>

#include "base/text.h"
#include "tables/dbf/table.h"

namespace calcule::payroll {

// A missing field cannot be told from a stored 0.
double row::n(const std::string& name) const {
    auto it = num_.find(name);
    return it == num_.end() ? 0.0 : it->second;
}

const std::string& row::t(const std::string& name) const {
    // Static, so the reference returned for an absent name stays valid.
    static const std::string empty;
    auto it = txt_.find(name);
    return it == txt_.end() ? empty : it->second;
}

base::Date row::d(const std::string& name) const {
    auto it = dat_.find(name);
    return it == dat_.end() ? base::Date{} : it->second;
}

base::Result<row> row::read(tables::Table& t) {
    row r;
    const auto& st = t.structure();
    for (int i = 0; i < static_cast<int>(st.size()); ++i) {
        auto v = t.get(i);
        if (!v) return v.error();
        // Keys are lower case, so the accessors find a field only by its lower-case name.
        std::string name = base::ascii_lower(st[i].name);
        switch (st[i].type) {
            case 'C': case 'V': case 'M':
                r.txt_[name] = std::string(base::rtrim(v->as_text()));
                break;
            case 'D': case 'T':
                r.dat_[name] = v->as_date();
                break;
            case 'L':
                // Logical fields are kept as 1 or 0, so flags can be tested like numbers.
                r.num_[name] = v->as_bool() ? 1.0 : 0.0;
                break;
            case 'G': case 'W': case 'Q':
                break;
            default:
                r.num_[name] = v->as_number();
        }
    }
    return r;
}

base::Status row::write(tables::Table& t, const row& before) const {
    const auto& st = t.structure();
    for (int i = 0; i < static_cast<int>(st.size()); ++i) {
        if (st[i].autoinc) continue;
        std::string name = base::ascii_lower(st[i].name);
        base::Status s;
        switch (st[i].type) {
            case 'C': case 'V': case 'M': {
                auto it = txt_.find(name);
                // Only fields the row holds and whose value differs from `before` are written. A
                // name absent from `before` compares as empty, so a new 0 or empty text is not
                // written.
                if (it != txt_.end() && it->second != before.t(name)) s = t.replace(i, tables::Value(it->second));
                break;
            }
            // Type `T` is read but never written back, since the row keeps only its date.
            case 'D': {
                auto it = dat_.find(name);
                if (it != dat_.end() && it->second != before.d(name)) s = t.replace(i, tables::Value(it->second));
                break;
            }
            case 'L': {
                auto it = num_.find(name);
                if (it != num_.end() && it->second != before.n(name)) s = t.replace(i, tables::Value(it->second != 0));
                break;
            }
            case 'N': case 'F': case 'I': case 'B': case 'Y': {
                auto it = num_.find(name);
                if (it != num_.end() && it->second != before.n(name)) s = t.replace(i, tables::Value(it->second));
                break;
            }
            default:
                break;
        }
        // The field name is put in front of the message, and the code is kept for callers that
        // test it.
        if (!s) return base::make_error(s.error().code, name + ": " + s.error().message);
    }
    return {};
}

}  // namespace calcule::payroll
