/*
 * Turns the fields of a fixed-width table row into Values and back, with a switch on the
 * one-letter field type in each direction. Memo types keep only a block number in the row, so
 * decode fetches their bytes from the MemoFile and encode writes them there before it stores the
 * new number. Null flags and the length bits of V and Q fields share a run of bits at nf; a
 * negative nf means the row has none. blank_row and blank_value describe the same empty row, one
 * as bytes and the other as Values, so a change to a type's blank concerns both.
 */
#include "tables/dbf/row_codec.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/round.h"
#include "tables/dbf/byte_order.h"
#include "tables/dbf/memo_file.h"

namespace tables::rowcodec {

namespace {

// Powers of ten up to 1e22 are exact as doubles. parse_number depends on that: one division of an
// exact integer by an exact power rounds only once.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int64_t kIPow10[] = {1LL,
                               10LL,
                               100LL,
                               1000LL,
                               10000LL,
                               100000LL,
                               1000000LL,
                               10000000LL,
                               100000000LL,
                               1000000000LL,
                               10000000000LL,
                               100000000000LL,
                               1000000000000LL,
                               10000000000000LL,
                               100000000000000LL,
                               1000000000000000LL};

// Bits count from the lowest bit of the byte at nf: b = 10 is bit 2 of byte nf + 1. The callers
// rule out a negative nf or b first.
bool bit(const unsigned char* row, int nf, int b) { return (row[nf + b / 8] >> (b % 8)) & 1; }
// Touches the one bit only, because flags of other fields live in the same byte.
void set_bit(unsigned char* row, int nf, int b, bool on) {
    unsigned char m = static_cast<unsigned char>(1u << (b % 8));
    if (on)
        row[nf + b / 8] |= m;
    else
        row[nf + b / 8] &= static_cast<unsigned char>(~m);
}

Error mismatch(const FieldDef& f) {
    return base::make_error(err::data_type_mismatch, "data type mismatch for field " + f.name);
}

// Writes the integer n (already scaled by 10^dec) as text with dec decimals, right-aligned.
bool format_scaled(int64_t n, int width, int dec, char* out) {
    // The text is built backwards from the end of buf, since the digits come out lowest first: n =
    // -1234 with dec 2 gives 4, 3, the point, 2, 1, then the sign, which reads "-12.34".
    char buf[48];
    int p = sizeof buf;
    bool neg = n < 0;
    // Negating the smallest int64 would overflow, so n + 1 is negated and the 1 is added back as
    // unsigned.
    uint64_t u = neg ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
    for (int i = 0; i < dec; ++i) {
        buf[--p] = static_cast<char>('0' + u % 10);
        u /= 10;
    }
    if (dec > 0) buf[--p] = '.';
    // Runs at least once, so a value below one keeps a digit before the point: n = 5 with dec 2
    // gives "0.05".
    do {
        buf[--p] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg) buf[--p] = '-';
    int len = static_cast<int>(sizeof buf) - p;
    // out is written only after this test, so a number that does not fit leaves the caller's
    // buffer as it was.
    if (len > width) return false;
    std::memset(out, ' ', static_cast<size_t>(width - len));
    std::memcpy(out + (width - len), buf + p, static_cast<size_t>(len));
    return true;
}

}  // namespace

// Scales v to an integer and prints that where rounding is beyond doubt, and otherwise leaves the
// rounding to base::round_to and snprintf. Infinity and NaN are refused, and the decimals are held
// to 0..15.
bool format_number(double v, int width, int dec, char* out) {
    if (!std::isfinite(v)) return false;
    if (dec < 0) dec = 0;
    if (dec > 15) dec = 15;
    // Fast path, identical to the rounding helper wherever the scaled value is not near a half:
    // there both round to the same integer.
    double s = v * kPow10[dec];
    double a = std::fabs(s);
    // Below 1e15 the floor and the floor plus one are exact doubles and fit an int64.
    if (a < 1e15) {
        double fl = std::floor(a);
        double frac = a - fl;
        // Close to a half, the error of the multiplication could put s on the wrong side, so a
        // margin that grows with a sends such values to the slow path. With two decimals, 2.675
        // scales to about 267.5 and goes there; 12.34 scales to about 1234 and is finished here.
        if (std::fabs(frac - 0.5) > a * 1e-12 + 1e-9) {
            auto n = static_cast<int64_t>(frac > 0.5 ? fl + 1 : fl);
            // An integer zero has no sign, so -0.001 with two decimals comes out as "0.00".
            if (n == 0) return format_scaled(0, width, dec, out);
            return format_scaled(s < 0 ? -n : n, width, dec, out);
        }
    }
    double r = base::round_to(v, dec);
    // Large enough for the greatest double: 309 digits before the point, a sign, the point and at
    // most 15 decimals.
    char buf[400];
    int len = std::snprintf(buf, sizeof buf, "%.*f", dec, r);
    if (len < 0 || len > width) return false;
    if (r == 0.0 && buf[0] == '-') {  // no negative zero
        // The old len is the count to move: the text without its sign plus the closing zero. Only
        // then does len drop by one.
        std::memmove(buf, buf + 1, static_cast<size_t>(len--));
    }
    std::memset(out, ' ', static_cast<size_t>(width - len));
    std::memcpy(out + (width - len), buf, static_cast<size_t>(len));
    return true;
}

// Tries three readings in turn: plain decimal text by integer arithmetic, a field full of stars,
// then strtod for the rest, such as exponents or long numbers. Blanks and zero bytes at either end
// are ignored first. *out is set only when the result is true.
bool parse_number(const unsigned char* p, int width, double* out) {
    int i = 0, end = width;
    while (i < end && (p[i] == ' ' || p[i] == 0)) ++i;
    while (end > i && (p[end - 1] == ' ' || p[end - 1] == 0)) --end;
    // A blank field is a valid number and reads as 0.
    if (i == end) {
        *out = 0;
        return true;
    }
    bool neg = false;
    int j = i;
    if (p[j] == '-' || p[j] == '+') neg = p[j++] == '-';
    int64_t m = 0;
    int digits = 0, frac = 0;
    bool dot = false, simple = true;
    for (; j < end; ++j) {
        unsigned char c = p[j];
        if (c >= '0' && c <= '9') {
            // Up to 15 significant digits keep m below 2^53, where a double holds every integer
            // exactly. A further digit hands the text to strtod.
            if (digits >= 15) {
                simple = false;
                break;
            }
            m = m * 10 + (c - '0');
            // Leading zeros do not count as significant: 0.005 uses one digit, though frac reaches
            // 3.
            if (m) ++digits;
            // frac is the index into kPow10, so it has to stay within that table.
            if (dot && ++frac > 20) {
                simple = false;
                break;
            }
        } else if ((c == '.' || c == ',') && !dot) {
            // A comma serves as the decimal point too; a second separator of either kind ends the
            // plain reading.
            dot = true;
        } else {
            simple = false;
            break;
        }
    }
    if (simple) {
        // m / 10^frac is correctly rounded, as a decimal parse is
        double d = static_cast<double>(m) / kPow10[frac];
        *out = neg ? -d : d;
        return true;
    }
    // Overflowed fields are filled with '*' by the host and other tools: they read as 0.
    bool stars = true;
    for (int k = i; k < end; ++k)
        if (p[k] != '*') stars = false;
    if (stars) {
        *out = 0;
        return true;
    }
    char buf[64];
    int n = std::min(end - i, 63);
    for (int k = 0; k < n; ++k) buf[k] = static_cast<char>(p[i + k] == ',' ? '.' : p[i + k]);
    buf[n] = 0;
    char* e = nullptr;
    double d = std::strtod(buf, &e);
    // strtod must use up the whole text, so "12a" is refused, and so is a text it reads as
    // infinity or NaN.
    if (e != buf + n || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

// A field without a null bit, or a row without flag bytes, is never null.
bool null_flag(const FieldDef& f, const unsigned char* row, int nf) {
    return f.null_bit >= 0 && nf >= 0 && bit(row, nf, f.null_bit);
}

// A field of width 4 holds the block as a little-endian integer; other widths hold it as decimal
// text. *block is set only on success.
bool memo_pointer(const FieldDef& f, const unsigned char* row, uint32_t* block) {
    const unsigned char* p = row + f.offset;
    if (f.width == 4) {
        *block = get_le32(p);
        return true;
    }
    uint64_t v = 0;
    bool any = false;
    for (int i = 0; i < f.width; ++i) {
        unsigned char c = p[i];
        if (c == ' ' || c == 0) {
            // Blanks may only come before the digits, so "1 2" is unreadable, while a field with
            // nothing but blanks gives block 0.
            if (any) return false;
            continue;
        }
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        any = true;
        // Testing after each digit keeps v far from overflowing 64 bits, whatever the width of the
        // field.
        if (v > 0xFFFFFFFFu) return false;
    }
    *block = static_cast<uint32_t>(v);
    return true;
}

Value blank_value(const FieldDef& f) {
    switch (f.type) {
        case 'C': return Value(std::string(static_cast<size_t>(f.width), ' '));
        case 'V': return Value(std::string());
        case 'D': return Value(Date{});
        case 'T': return Value(DateTime{});
        case 'L': return Value(false);
        case 'Q': case 'G': case 'W': return Value::blob({});
        case 'M': return f.binary ? Value::blob({}) : Value(std::string());
        // Numeric types share this blank; a type letter not listed above lands here as well.
        default: return Value(0.0);
    }
}

// The null flag is looked at before anything else, so the bytes under a null are not interpreted
// and cannot cause an error.
Result<Value> decode(const FieldDef& f, const unsigned char* row, int nf, const MemoFile* memo) {
    if (null_flag(f, row, nf)) return Value::null_of(f.kind());
    const unsigned char* p = row + f.offset;
    switch (f.type) {
        case 'C':
            // Trailing blanks stay in the value: a C field reads at its full width.
            return Value(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(f.width)));
        case 'V': case 'Q': {
            size_t len = static_cast<size_t>(f.width);
            if (f.varlen_bit >= 0 && nf >= 0 && bit(row, nf, f.varlen_bit)) {
                // With the length bit set, the last byte of the field holds the length. In a field
                // of width 10, "abc" has 3 in byte 9. A length equal to the width cannot occur,
                // since a full value leaves the bit clear and uses that byte for data.
                len = p[f.width - 1];
                if (len >= static_cast<size_t>(f.width))
                    return base::make_error(err::table_corrupt, "table has become corrupted: field " + f.name + " has a bad length");
            }
            std::string s(reinterpret_cast<const char*>(p), len);
            return f.type == 'Q' ? Value::blob(std::move(s)) : Value(std::move(s));
        }
        case 'N': case 'F': {
            double d;
            if (!parse_number(p, f.width, &d))
                return base::make_error(err::table_corrupt, "table has become corrupted: field " + f.name + " is not a number");
            return Value(d);
        }
        case 'D': {
            // Text that is no date gives an empty date, not an error as a bad number does.
            auto d = base::from_dtos(std::string_view(reinterpret_cast<const char*>(p), 8));
            return Value(d ? *d : Date{});
        }
        case 'L': {
            unsigned char c = p[0];
            // Any other byte, a blank included, reads as false.
            return Value(c == 'T' || c == 't' || c == 'Y' || c == 'y');
        }
        case 'I':
            return Value(static_cast<double>(static_cast<int32_t>(get_le32(p))));
        case 'B':
            return Value(get_double(p));
        case 'Y':
            // The field counts ten-thousandths: a stored 125000 reads as 12.5.
            return Value(static_cast<double>(get_le64(p)) / 10000.0);
        case 'T': {
            auto jdn = static_cast<int32_t>(get_le32(p));
            auto ms = static_cast<int32_t>(get_le32(p + 4));
            // Day 0 is the empty date-time whatever the milliseconds hold, so this comes before
            // the range test.
            if (jdn == 0) return Value(DateTime{});
            if (jdn < 0 || jdn > 5373484 || ms < 0 || ms >= 86400000)
                return base::make_error(err::table_corrupt, "table has become corrupted: field " + f.name + " is not a date-time");
            return Value(DateTime{jdn, ms});
        }
        case 'M': case 'G': case 'W': {
            uint32_t block = 0;
            if (!memo_pointer(f, row, &block))
                return base::make_error(err::table_corrupt, "table has become corrupted: field " + f.name + " has a bad memo pointer");
            bool blob = f.type != 'M' || f.binary;
            // Block 0 stands for an empty value and is settled before memo is needed, so a row
            // with empty memos reads even without a memo file.
            if (block == 0) return blob ? Value::blob({}) : Value(std::string());
            if (!memo) return base::make_error(err::memo_file_missing, "memo file is missing or invalid");
            auto s = memo->read(block);
            if (!s) return s.error();
            return blob ? Value::blob(std::move(*s)) : Value(std::move(*s));
        }
        default:
            return base::make_error(err::table_corrupt, "field " + f.name + " has an unknown type");
    }
}

// Each error returns before the bytes of the field change, so a refused value leaves the old one
// in the row. A null takes its own path: blank bytes first, then the flag.
Status encode(const FieldDef& f, const Value& v, unsigned char* row, int nf, MemoFile* memo, int wait_ms) {
    unsigned char* p = row + f.offset;
    if (v.is_null()) {
        if (f.null_bit < 0 || nf < 0)
            return base::make_error(err::null_not_allowed, "field " + f.name + " does not accept null values");
        // The bytes become blank; the flag tells the value is null.
        Value b = blank_value(f);
        if (!f.is_memo()) {
            // Encodes the blank through this same function; no memo is needed, as memo fields take
            // the other branch.
            if (auto s = encode(f, b, row, nf, nullptr, wait_ms); !s) return s;
        } else {
            // Both forms, zero bytes and blanks, are what memo_pointer reads as block 0.
            std::memset(p, f.width == 4 ? 0 : ' ', static_cast<size_t>(f.width));
        }
        // Has to follow the blanking, because the nested encode ends by clearing this very flag.
        set_bit(row, nf, f.null_bit, true);
        return {};
    }
    switch (f.type) {
        case 'C': {
            if (v.kind() != Kind::Text && v.kind() != Kind::Blob) return mismatch(f);
            const std::string& s = v.as_text();
            size_t n = std::min(s.size(), static_cast<size_t>(f.width));
            std::memcpy(p, s.data(), n);
            std::memset(p + n, ' ', static_cast<size_t>(f.width) - n);
            break;
        }
        case 'V': case 'Q': {
            if (v.kind() != Kind::Text && v.kind() != Kind::Blob) return mismatch(f);
            const std::string& s = v.as_text();
            size_t n = std::min(s.size(), static_cast<size_t>(f.width));
            std::memcpy(p, s.data(), n);
            std::memset(p + n, f.type == 'Q' ? 0 : ' ', static_cast<size_t>(f.width) - n);
            // A value that fills the width has no room for a length byte, so the cleared bit marks
            // it as full. Here "abc" in a width of 10 stores 3 in the last byte and sets the bit.
            bool shorter = n < static_cast<size_t>(f.width);
            if (shorter) p[f.width - 1] = static_cast<unsigned char>(n);
            if (f.varlen_bit >= 0 && nf >= 0) set_bit(row, nf, f.varlen_bit, shorter);
            break;
        }
        case 'N': case 'F': {
            if (v.kind() != Kind::Number) return mismatch(f);
            char buf[32];
            // The number is formatted into buf and copied only when it fits, so an overflow does
            // not disturb the row.
            if (!format_number(v.as_number(), f.width, f.decimals, buf))
                return base::make_error(err::numeric_overflow, "numeric overflow, the value does not fit field " + f.name);
            std::memcpy(p, buf, static_cast<size_t>(f.width));
            break;
        }
        case 'D': {
            if (v.kind() != Kind::Date && v.kind() != Kind::DateTime) return mismatch(f);
            std::string s = base::to_dtos(v.as_date());
            // A date without an eight-character text is stored as blanks.
            if (s.size() != 8) s.assign(8, ' ');
            std::memcpy(p, s.data(), 8);
            break;
        }
        case 'T': {
            if (v.kind() != Kind::Date && v.kind() != Kind::DateTime) return mismatch(f);
            DateTime dt = v.as_datetime();
            put_le32(p, static_cast<uint32_t>(dt.jdn));
            put_le32(p + 4, static_cast<uint32_t>(dt.empty() ? 0 : dt.ms));
            break;
        }
        case 'L':
            if (v.kind() != Kind::Logical) return mismatch(f);
            p[0] = v.as_bool() ? 'T' : 'F';
            break;
        case 'I': {
            if (v.kind() != Kind::Number) return mismatch(f);
            double r = std::round(v.as_number());
            // Written as a negated range so that NaN fails too. Rounding comes first: 2147483647.4
            // still fits, 2147483647.5 does not.
            if (!(r >= -2147483648.0 && r <= 2147483647.0))
                return base::make_error(err::numeric_overflow, "numeric overflow, the value does not fit field " + f.name);
            put_le32(p, static_cast<uint32_t>(static_cast<int32_t>(r)));
            break;
        }
        case 'B':
            if (v.kind() != Kind::Number) return mismatch(f);
            put_double(p, v.as_number());
            break;
        case 'Y': {
            if (v.kind() != Kind::Number) return mismatch(f);
            // Rounds to four decimals before scaling, so 1.23456 becomes 1.2346 and is stored as
            // 12346. The product may be a hair off an integer, which llround settles below.
            double r = base::round_to(v.as_number(), 4) * 10000.0;
            // The bound lies just under the int64 limit, so llround cannot overflow; NaN fails the
            // test as well.
            if (!(std::fabs(r) < 9.2e18))
                return base::make_error(err::numeric_overflow, "numeric overflow, the value does not fit field " + f.name);
            put_le64(p, static_cast<int64_t>(std::llround(r)));
            break;
        }
        case 'M': case 'G': case 'W': {
            if (v.kind() != Kind::Text && v.kind() != Kind::Blob) return mismatch(f);
            const std::string& s = v.as_text();
            uint32_t block = 0;
            // An empty value takes no block and needs no memo file. Otherwise the value is written
            // first and the pointer is stored only once that has succeeded.
            if (!s.empty()) {
                if (!memo) return base::make_error(err::memo_file_missing, "memo file is missing or invalid");
                auto b = memo->write(s, f.type == 'M' ? MemoFile::kText : MemoFile::kPicture, wait_ms);
                if (!b) return b.error();
                block = *b;
            }
            if (f.width == 4) {
                put_le32(p, block);
            } else if (block == 0) {
                std::memset(p, ' ', static_cast<size_t>(f.width));
            } else {
                std::string t = fmt::format("{:>{}}", block, f.width);
                std::memcpy(p, t.data(), static_cast<size_t>(f.width));
            }
            break;
        }
        default:
            return mismatch(f);
    }
    // Without this a field that was null would go on reading as null after it got a value.
    if (f.null_bit >= 0 && nf >= 0) set_bit(row, nf, f.null_bit, false);
    return {};
}

// Starts from blanks throughout, then zeroes the fields whose blank is not spaces. The types that
// fall to the default keep their spaces.
void blank_row(const dbf::Header& h, unsigned char* row) {
    std::memset(row, ' ', h.row_length);
    for (const auto& f : h.fields) {
        unsigned char* p = row + f.offset;
        switch (f.type) {
            case 'I': case 'B': case 'Y': case 'T': case 'W':
                std::memset(p, 0, static_cast<size_t>(f.width));
                break;
            case 'M': case 'G':
                std::memset(p, f.width == 4 ? 0 : ' ', static_cast<size_t>(f.width));
                break;
            case 'Q':
                std::memset(p, 0, static_cast<size_t>(f.width));
                break;
            default:
                break;
        }
    }
    if (h.nullflags_offset >= 0) {
        // Clearing comes before the loop, which then sets the length bits again in the same bytes.
        std::memset(row + h.nullflags_offset, 0, static_cast<size_t>(h.nullflags_width));
        // Empty V and Q values: length bit set, length byte 0.
        for (const auto& f : h.fields)
            if (f.varlen_bit >= 0) {
                row[f.offset + f.width - 1] = 0;
                set_bit(row, h.nullflags_offset, f.varlen_bit, true);
            }
    }
}

}  // namespace tables::rowcodec
