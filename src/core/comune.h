#pragma once
// The data-file layer object that every form holds as `comune1`.
#include <string>
#include <string_view>

namespace core {

class comune {
public:
    // Folds Romanian letters to plain letters and trims blanks; `p_fara_sql` replaces the
    // quoting characters by "_", `p_fara_nonprintable` removes control and high bytes and brackets.
    std::string diacritice(std::string_view p_sir_in, bool p_fara_sql = false,
                           bool p_fara_nonprintable = false) const;
};

}  // namespace core
