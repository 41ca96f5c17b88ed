#pragma once
// The one rounding rule for amounts: first to 15 significant digits (drops the binary
// representation error), then half away from zero at n decimals.

namespace base {

double round_to(double value, int decimals);
// Equality of two amounts after rounding both to their decimals.
bool same_amount(double a, double b, int decimals);

}  // namespace base
