/*
 * Checks the base helpers with fixed inputs and expected results: rounding of amounts, calendar
 * dates and their text forms, the settable clock, Windows-1250 and UTF-8 conversion, and case and
 * blank handling. The tests stand apart from one another; the one thing they could share is the
 * day set in the clock, which its test sets back before it ends.
 */
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/codepage.h"
#include "base/date.h"
#include "base/round.h"
#include "base/text.h"

using namespace base;

// 1.005 is stored slightly below its decimal value, so scaling by 100 and rounding plainly could
// give 1.00; the expected 1.01 needs the digits settled first.
TEST(Rounding, HalfAwayFromZeroAfterFifteenDigits) {
    struct Case { double in; int dec; double out; } cases[] = {
        {2.675, 2, 2.68}, {1.005, 2, 1.01}, {-2.5, 0, -3}, {2.5, 0, 3}, {-1.005, 2, -1.01},
        {0.125, 2, 0.13}, {1234567.895, 2, 1234567.9}, {0.1 + 0.2, 2, 0.3}, {-0.004, 2, 0.0}, {19.999, 0, 20},
    };
    for (auto& c : cases) EXPECT_DOUBLE_EQ(round_to(c.in, c.dec), c.out) << c.in << " at " << c.dec;
    EXPECT_TRUE(same_amount(0.1 + 0.2, 0.3, 2));
    EXPECT_FALSE(same_amount(0.30, 0.31, 2));
}

TEST(Dates, CalendarAndTexts) {
    Date d = make_date(2012, 2, 29);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(ymd(d).day, 29);
    EXPECT_TRUE(make_date(2013, 2, 29).empty());
    EXPECT_EQ(to_dtos(d), "20120229");
    EXPECT_EQ(to_dtos(Date{}), "        ");
    EXPECT_EQ(*from_dtos("20120229"), d);
    EXPECT_FALSE(from_dtos("2012x229").has_value());
    EXPECT_EQ(to_dmy(d), "29/02/2012");
    EXPECT_EQ(from_dmy("29/02/2012"), d);
    EXPECT_EQ(from_dmy("29.02.12"), d);
    EXPECT_TRUE(from_dmy("31/02/2012").empty());
    EXPECT_EQ(*from_iso("2012-02-29"), d);
    EXPECT_FALSE(from_iso("2012-13-01").has_value());
    // The 31st has no match in February, so the day is cut to the month's last, the 29th in 2012.
    EXPECT_EQ(add_months(make_date(2012, 1, 31), 1), make_date(2012, 2, 29));
    EXPECT_EQ(add_months(make_date(2012, 12, 15), 1), make_date(2013, 1, 15));
    EXPECT_EQ(last_of_month(make_date(2012, 11, 3)), make_date(2012, 11, 30));
    EXPECT_EQ(day_of_week(make_date(2026, 12, 26)), 7);  // a Saturday
    // 31 days of January and 28 more reach 29 February.
    EXPECT_EQ(d.jdn - make_date(2012, 1, 1).jdn, 59);
}

TEST(Clock, SettableByTests) {
    set_today(make_date(2012, 11, 5));
    EXPECT_EQ(today(), make_date(2012, 11, 5));
    // An empty date lifts the fixed day; otherwise it would stay set for later tests in the
    // process.
    set_today(Date{});
    EXPECT_NE(today(), make_date(2012, 11, 5));
}

TEST(CodePages, Windows1250RoundTripAndCase) {
    std::string ro_1250 = "\xE3\xE2\xEE\xBA\xFE\xC3\xC2\xCE\xAA\xDE";  // ă â î ş ţ Ă Â Î Ş Ţ
    std::string utf8 = to_utf8(ro_1250, CodePage::cp1250);
    EXPECT_EQ(utf8, "ăâîşţĂÂÎŞŢ");
    EXPECT_EQ(from_utf8(utf8, CodePage::cp1250), ro_1250);
    // The literal is split before "ab" because a and b are hex digits and would be read into the
    // escape.
    EXPECT_EQ(upper_1250(std::string("\xE3\xE2\xEE\xBA\xFE" "ab")), "\xC3\xC2\xCE\xAA\xDE" "AB");
    EXPECT_EQ(lower_1250(std::string("\xC3\xC2\xCE\xAA\xDE" "AB")), "\xE3\xE2\xEE\xBA\xFE" "ab");
    EXPECT_EQ(codepage_from_mark(0), CodePage::cp1250);
    EXPECT_EQ(codepage_from_mark(0x03), CodePage::cp1252);
    // The euro sign is byte 80 in this code page; s with a comma below has no place in it and
    // becomes "?".
    EXPECT_EQ(from_utf8("€ș", CodePage::cp1250), "\x80?");
}

TEST(CodePages, Utf8ValidityAndCuts) {
    EXPECT_TRUE(valid_utf8("șțăîâ €"));
    // E3 opens a three-byte sequence, and E2 cannot continue it.
    EXPECT_FALSE(valid_utf8("\xE3\xE2"));
    EXPECT_FALSE(valid_utf8("\xC0\x80"));  // overlong
    EXPECT_EQ(display_utf8("\xE3"), "ă");
    std::string s = "aăb";  // a, 2 bytes, b
    // A cut at 2 would split the two-byte letter, so it moves back to 1.
    EXPECT_EQ(utf8_cut(s, 2), 1u);
    EXPECT_EQ(utf8_cut(s, 3), 3u);
    EXPECT_EQ(utf8_cut(s, 10), 4u);
}

TEST(Text, AsciiCaseAndBlanks) {
    EXPECT_EQ(ascii_lower(std::string_view("Id_EFACT \xC3")), "id_efact \xC3");  // bytes above 127 stay
    EXPECT_EQ(ascii_upper(std::string_view("nrf\xE3z")), "NRF\xE3Z");
    EXPECT_TRUE(iequal("CreditNote", "creditnote"));
    EXPECT_FALSE(iequal("\xC3", "\xE3"));
    EXPECT_FALSE(iequal("ab", "abc"));
    EXPECT_EQ(trim("  a b  "), "a b");
    EXPECT_EQ(ltrim("  a "), "a ");
    EXPECT_EQ(rtrim("  a "), "  a");
    EXPECT_EQ(trim("\ta\t"), "\ta\t");  // blanks only
    EXPECT_EQ(trim("   "), "");
}
