#include "core/comune.h"

#include "core/fold.h"

namespace core {

std::string comune::diacritice(std::string_view p_sir_in, bool p_fara_sql, bool p_fara_nonprintable) const {
    return fold_bytes(p_sir_in, FoldVariant::full, p_fara_sql, p_fara_nonprintable);
}

}  // namespace core
