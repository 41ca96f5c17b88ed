#pragma once
// The engine's value: null, logical, number, text (stored bytes), date, date-time, binary.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/date.h"

namespace tables {

using base::Date;
using base::DateTime;

enum class Kind : uint8_t { Null, Logical, Number, Text, Date, DateTime, Blob };

class Value {
public:
    Value() = default;  // untyped null
    Value(bool b) : kind_(Kind::Logical), v_(b) {}
    Value(double d) : kind_(Kind::Number), v_(d) {}
    Value(int i) : kind_(Kind::Number), v_(static_cast<double>(i)) {}
    Value(int64_t i) : kind_(Kind::Number), v_(static_cast<double>(i)) {}
    Value(Date d) : kind_(Kind::Date), v_(d) {}
    Value(DateTime d) : kind_(Kind::DateTime), v_(d) {}
    Value(const char* s) : kind_(Kind::Text), v_(std::string(s)) {}
    Value(std::string s) : kind_(Kind::Text), v_(std::move(s)) {}
    Value(std::string_view s) : kind_(Kind::Text), v_(std::string(s)) {}

    static Value text(std::string bytes) { return Value(std::move(bytes)); }
    static Value blob(std::string bytes) {
        Value v(std::move(bytes));
        v.kind_ = Kind::Blob;
        return v;
    }
    // A null of a given type (a field's null keeps its field's type).
    static Value null_of(Kind k) {
        Value v;
        v.kind_ = k;
        v.null_ = true;
        return v;
    }

    Kind kind() const { return kind_; }
    bool is_null() const { return null_ || kind_ == Kind::Null; }
    bool is_text() const { return kind_ == Kind::Text && !null_; }
    bool is_number() const { return kind_ == Kind::Number && !null_; }

    // Accessors of a non-null value of the matching kind; others give the type's empty value.
    bool as_bool() const { return kind_ == Kind::Logical && !null_ ? std::get<bool>(v_) : false; }
    double as_number() const { return kind_ == Kind::Number && !null_ ? std::get<double>(v_) : 0.0; }
    const std::string& as_text() const {
        static const std::string empty;
        return (kind_ == Kind::Text || kind_ == Kind::Blob) && !null_ ? std::get<std::string>(v_) : empty;
    }
    Date as_date() const {
        if (null_) return {};
        if (kind_ == Kind::Date) return std::get<Date>(v_);
        if (kind_ == Kind::DateTime) return Date{std::get<DateTime>(v_).jdn};
        return {};
    }
    DateTime as_datetime() const {
        if (null_) return {};
        if (kind_ == Kind::DateTime) return std::get<DateTime>(v_);
        if (kind_ == Kind::Date) return DateTime{std::get<Date>(v_).jdn, 0};
        return {};
    }

    // Becomes the text `s`, in the buffer it holds already when it is a text (no allocation while
    // the buffer is large enough: a scan reading one field into one value).
    void assign_text(std::string_view s) {
        if (kind_ == Kind::Text && !null_) {
            if (auto* t = std::get_if<std::string>(&v_)) {
                t->assign(s.data(), s.size());
                return;
            }
        }
        *this = Value(s);
    }
    // Same kind and same content (texts byte for byte, numbers exactly); nulls equal nulls.
    bool identical(const Value& o) const {
        if (is_null() || o.is_null()) return is_null() && o.is_null();
        return kind_ == o.kind_ && v_ == o.v_;
    }

private:
    Kind kind_ = Kind::Null;
    bool null_ = false;
    std::variant<std::monostate, bool, double, std::string, Date, DateTime> v_;
};

}  // namespace tables
