// Folding of Romanian letters: the byte folding of the three twins, the by-character folding of
// UTF-8 documents and the choice between them.
#include <gtest/gtest.h>

#include <string>

#include "core/comune.h"
#include "core/fold.h"

namespace {

using core::FoldVariant;

// Runs the letter folding over tables of inputs and expected outputs, with texts that are not
// valid UTF-8 built byte by byte from numbers. One table drives both the comune method and
// fold_bytes, which must agree; further tests cover the reduced variant, the folding by character,
// the choice between the two for a whole document, and the cut to a width that keeps a UTF-8
// sequence whole.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// sql turns quoting characters into underscores and nonprint removes bytes outside the kept range;
// what names the case in a failure message.
struct FoldCase {
    const char* what;
    std::string in;
    bool sql, nonprint;
    std::string want;
};

TEST(Diacritice, FoldsPairsBytesAndOptions) {
    // Several cases fix the order of the steps. 196,63,63 gives "A?" and not "I", because the
    // repair of "A?" has already run when the pair 196,63 becomes A. The bytes 195,174 give A and
    // a stray 174, since 195 is folded alone as a single-byte letter.
    const FoldCase cases[] = {
        {"empty", "", false, false, ""},
        {"only blanks", "    ", false, false, ""},
        {"trim blanks only", "  \tx\n  ", false, false, "\tx\n"},
        {"A? anywhere", "CA?", false, false, "CI"},
        {"196,63", B({196, 63}), false, false, "A"},
        {"A? before 196,63", B({196, 63, 63}), false, false, "A?"},
        {"195,63", B({195, 63}), false, false, "I"},
        {"197,63", B({197, 63}), false, false, "S"},
        {"utf-8 a breve", B({196, 131}), false, false, "a"},
        {"utf-8 T cedilla", B({197, 162}), false, false, "T"},
        {"utf-8 t comma", B({200, 155}), false, false, "t"},
        {"utf-8 S comma", B({200, 152}), false, false, "S"},
        {"1250 letters", B({227, 195, 238, 206, 226, 194, 186, 170, 254, 222}), false, false, "aAiIaAsStT"},
        {"utf-8 i circumflex", B({195, 174}), false, false, B({'A', 174})},
        {"utf-8 A breve passes", B({196, 130}), false, false, B({196, 130})},
        {"utf-8 A breve removed", B({196, 130}), false, true, ""},
        {"s, T comma stay", B({200, 153, 200, 154}), false, false, B({200, 153, 200, 154})},
        {"s, T comma removed", B({'x', 200, 153, 200, 154}), false, true, "x"},
        {"tabs and breaks stay", "\ta\r\nb\t", false, true, "\ta\r\nb\t"},
        {"x blank 1", B({'x', ' ', 1}), false, false, B({'x', ' ', 1})},
        {"x blank 1 removed", B({'x', ' ', 1}), false, true, "x "},
        {"byte 127 stays", B({'a', 127}), false, true, B({'a', 127})},
        {"folded letters survive removal", B({227, 200, 155, 0xE9}), false, true, "at"},
        {"quoting", "a\"[]'&b", true, false, "a_____b"},
        {"quoting with removal", "a\"[]'&b", true, true, "a___b"},
        {"A? before quoting", "A?'", true, false, "I_"},
    };
    // No workspace is passed, as folding needs no tables.
    core::comune c;
    for (const auto& k : cases) {
        EXPECT_EQ(c.diacritice(k.in, k.sql, k.nonprint), k.want) << k.what;
        // The light application object's twin is the same code.
        EXPECT_EQ(core::fold_bytes(k.in, FoldVariant::full, k.sql, k.nonprint), k.want) << k.what;
    }
}

TEST(Diacritice, ProcVariantLacksPair19563AndRemoval) {
    // Without the pair rule, 195 folds alone to A and the question mark stays.
    EXPECT_EQ(core::fold_bytes(B({195, 63}), FoldVariant::proc), "A?");
    EXPECT_EQ(core::fold_bytes(B({196, 63, 200, 155}), FoldVariant::proc), "At");
    // The removal flag has no effect on this twin; quoting still applies.
    EXPECT_EQ(core::fold_bytes(B({'x', 1, 0xE9, '['}), FoldVariant::proc, true, true), B({'x', 1, 0xE9, '_'}));
}

TEST(FoldUtf8, FoldsRomanianLettersAndKeepsOtherCharacters) {
    // Only blanks are trimmed, so a leading tab survives. Some literals are split in two because a
    // hex escape would otherwise take the following letter as another digit.
    const std::pair<std::string, std::string> cases[] = {
        {"  \xC4\x83\xC3\xA2\xC3\xAE\xC8\x99\xC8\x9B\xC5\x9F\xC5\xA3  ", "aaistst"},
        {"\xC4\x82\xC3\x82\xC3\x8E\xC8\x98\xC8\x9A\xC5\x9E\xC5\xA2", "AAISTST"},
        {"Ia\xC8\x99i \xE2\x82\xAC caf\xC3\xA9 Stra\xC3\x9F" "e", "Iasi \xE2\x82\xAC caf\xC3\xA9 Stra\xC3\x9F" "e"},
        {"s\xCC\xA6i t\xCC\xA7 a\xCC\x86 i\xCC\x82", "si t a i"},  // decomposed letters
        {"x\xCC\x86", "x\xCC\x86"},                              // a mark on another letter stays
        {"A?", "A?"},                                            // no byte repairs here
        {"\t\xC3\xAE ", "\ti"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(core::fold_utf8(in), want) << in;
    EXPECT_EQ(core::romanian_plain(U'\u0219'), 's');
    // 0 means that the character has no plain form here, and the folding then leaves it as it is.
    EXPECT_EQ(core::romanian_plain(U'\u00E9'), 0);
}

TEST(FoldDocument, DecidesByDeclarationAndValidity) {
    const std::string ro = "<a>Transilvania Logistic\xC4\x83 \xC3\xAEn Ia\xC8\x99i</a>";
    // Folding by character needs valid UTF-8 and a declaration that is absent, names no encoding
    // or names UTF-8. Another declared encoding wins even when the bytes happen to be valid UTF-8.
    struct Case {
        std::string xml;
        bool by_char;
    } cases[] = {
        {ro, true},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + ro, true},
        {"\xEF\xBB\xBF<?xml version='1.0' encoding = 'utf8' ?>" + ro, true},
        {"<?xml version=\"1.0\"?>" + ro, true},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>" + ro, false},
        {"<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>\xE3\xBA</a>", false},
        {"<a>Ia\xBAi \xE3</a>", false},  // not valid UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(core::folds_by_character(c.xml), c.by_char) << c.xml;
    EXPECT_EQ(core::fold_document(ro), "<a>Transilvania Logistica in Iasi</a>");
    // The lone bytes BA and E3 take the byte route and become s and a.
    EXPECT_EQ(core::fold_document("<a>Ia\xBAi \xE3</a>"), "<a>Iasi a</a>");
}

TEST(CutAtChar, NeverSplitsAUtf8Sequence) {
    // The text has 8 bytes: ș fills positions 2 and 3, and € fills 5 to 7. A width of 3 falls
    // inside ș and backs up to 2, while 4 ends just after it and stands.
    const std::string s = "ab\xC8\x99" "c\xE2\x82\xAC";  // a b ș c €
    EXPECT_EQ(core::cut_at_char(s, 10), s.size());
    EXPECT_EQ(core::cut_at_char(s, 3), 2u);
    EXPECT_EQ(core::cut_at_char(s, 4), 4u);
    EXPECT_EQ(core::cut_at_char(s, 6), 5u);
    EXPECT_EQ(core::cut_at_char(s, 7), 5u);
    // Single-byte text is cut at the width.
    EXPECT_EQ(core::cut_at_char("a\xBA\xBA\xBA", 2), 2u);
}

}  // namespace
