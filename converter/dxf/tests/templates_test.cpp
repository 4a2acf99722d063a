/*
 * Checks the four fixed DXF line lists, kHeaderStaticA, B and C and kObjectsStatic, which hold
 * group codes and values on alternating lines. Sizes and absolute positions are tested first-hand,
 * because one line added or lost shifts everything after it and swaps codes with values. Other
 * tests walk the lists as pairs to check handles, references and table counts across templates.
 * Changing a template therefore usually means updating several numbers here together.
 */
#include "templates.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Group-code/value pairs of a template (the odd last line of template A is dropped).
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<std::string>& t) {
    std::vector<std::pair<std::string, std::string>> out;
    // Writing the bound as i + 1 < size() also copes with an empty list, where size() - 1 would
    // wrap around.
    for (std::size_t i = 0; i + 1 < t.size(); i += 2) out.emplace_back(t[i], t[i + 1]);
    return out;
}

TEST(Templates, HaveTheirLineCountsAndEnds) {
    // ASSERT is used because the iterator arithmetic below needs lists of at least these lengths.
    // The odd 1317 means that A ends on a code line whose value is still to come.
    ASSERT_EQ(kHeaderStaticA.size(), 1317u);
    ASSERT_EQ(kHeaderStaticB.size(), 46u);
    ASSERT_EQ(kHeaderStaticC.size(), 402u);
    ASSERT_EQ(kObjectsStatic.size(), 1018u);
    using L = std::vector<std::string>;
    EXPECT_EQ(L(kHeaderStaticA.begin(), kHeaderStaticA.begin() + 4),
              (L{"  0", "SECTION", "  2", "HEADER"}));
    // The closing " 70" is the entry count of the LAYER table. Its value has to be supplied
    // between A and B, or the pairs in B would no longer line up.
    EXPECT_EQ(L(kHeaderStaticA.end() - 3, kHeaderStaticA.end()),
              (L{"100", "AcDbSymbolTable", " 70"}));
    EXPECT_EQ(L(kHeaderStaticB.begin(), kHeaderStaticB.begin() + 2), (L{"  0", "LAYER"}));
    EXPECT_EQ(L(kHeaderStaticB.end() - 2, kHeaderStaticB.end()), (L{"390", "13"}));
    // C opens by closing the LAYER table, so further LAYER records belong between B and C.
    EXPECT_EQ(L(kHeaderStaticC.begin(), kHeaderStaticC.begin() + 2), (L{"  0", "ENDTAB"}));
    EXPECT_EQ(L(kHeaderStaticC.end() - 2, kHeaderStaticC.end()), (L{"  0", "ENDSEC"}));
    EXPECT_EQ(L(kObjectsStatic.begin(), kObjectsStatic.begin() + 4),
              (L{"  0", "SECTION", "  2", "OBJECTS"}));
    EXPECT_EQ(L(kObjectsStatic.end() - 4, kObjectsStatic.end()),
              (L{"  0", "ENDSEC", "  0", "EOF"}));
}

TEST(Templates, CodeLinesAreRightAlignedInThreeCharacters) {
    // Together with the size check this forces padding on the left: "  5", " 70" and "100" pass,
    // "5  " does not. Stepping by two works since each list begins with a code line.
    const std::regex code(" *-?[0-9]+");
    for (const auto* t : {&kHeaderStaticA, &kHeaderStaticB, &kHeaderStaticC, &kObjectsStatic})
        for (std::size_t i = 0; i < t->size(); i += 2) {
            EXPECT_EQ((*t)[i].size(), 3u) << i;
            EXPECT_TRUE(std::regex_match((*t)[i], code)) << i << ": " << (*t)[i];
        }
}

TEST(Templates, HandseedPlaceholderIsLine507OfTemplateAOnly) {
    // Indices count from 0: the variable name is at 505, its group code at 506 and the placeholder
    // itself at 507.
    EXPECT_EQ(kHeaderStaticA[506], "  5");
    EXPECT_EQ(kHeaderStaticA[507], "__HANDSEED__");
    EXPECT_EQ(kHeaderStaticA[505], "$HANDSEED");
    int found = 0;
    for (const auto* t : {&kHeaderStaticA, &kHeaderStaticB, &kHeaderStaticC, &kObjectsStatic})
        for (const auto& line : *t) found += line.find("__HANDSEED__") != std::string::npos;
    EXPECT_EQ(found, 1);
}

TEST(Templates, DefineHandles1To31OnceAndNameNoOthers) {
    std::map<unsigned long, int> defined;
    std::vector<unsigned long> refs;
    for (const auto* t : {&kHeaderStaticA, &kHeaderStaticB, &kHeaderStaticC, &kObjectsStatic})
        for (const auto& [code, value] : pairs(*t)) {
            // Group 5 defines a handle, and 105 does so for DIMSTYLE. The placeholder is skipped
            // because std::stoul would throw on it.
            if ((code == "  5" || code == "105") && value != "__HANDSEED__")
                ++defined[std::stoul(value, nullptr, 16)];
            if (code == "330" || code == "340" || code == "342" || code == "350" || code == "390")
                refs.push_back(std::stoul(value, nullptr, 16));
        }
    // Handles are hexadecimal, so 0x31 means 49. With 49 distinct keys, all from 1 to 0x31, there
    // can be no gap.
    ASSERT_EQ(defined.size(), 0x31u);
    for (const auto& [handle, count] : defined) {
        EXPECT_GE(handle, 1u);
        EXPECT_LE(handle, 0x31u);
        EXPECT_EQ(count, 1) << std::hex << handle;
    }
    // References are checked only after all four lists are read, since a record may point to one
    // defined later or in another list. Handle 0 stands for no object.
    for (unsigned long r : refs) EXPECT_TRUE(r == 0 || defined.count(r)) << std::hex << r;
}

TEST(Templates, HeaderHas199VariablesAnd14EmptyValues) {
    int variables = 0, empty = 0;
    for (std::size_t i = 0; i < 906; i += 2) {
        variables += kHeaderStaticA[i] == "  9";
        // An empty value still takes up its line; dropping it would turn the next code into a
        // value.
        empty += kHeaderStaticA[i + 1].empty();
    }
    EXPECT_EQ(variables, 199);
    EXPECT_EQ(empty, 14);
    EXPECT_EQ(kHeaderStaticA[904], "  0");
    EXPECT_EQ(kHeaderStaticA[905], "ENDSEC");
    EXPECT_EQ(kHeaderStaticA[5], "$ACADVER");
    EXPECT_EQ(kHeaderStaticA[7], "AC1015");
}

TEST(Templates, ClassRecordsHaveSevenPairsAndNoGroup91) {
    EXPECT_EQ(kHeaderStaticA[909], "CLASSES");
    for (int k = 0; k < 15; ++k) {
        // A record is seven pairs, so 14 lines. Fifteen records from 910 end at 910 + 14 * 15 =
        // 1120, where the "  0" before ENDSEC stands, which leaves no room for an eighth pair.
        const std::size_t at = 910 + 14 * k;
        EXPECT_EQ(kHeaderStaticA[at + 1], "CLASS");
        const std::vector<std::string> codes = {kHeaderStaticA[at],     kHeaderStaticA[at + 2],
                                                kHeaderStaticA[at + 4], kHeaderStaticA[at + 6],
                                                kHeaderStaticA[at + 8], kHeaderStaticA[at + 10],
                                                kHeaderStaticA[at + 12]};
        EXPECT_EQ(codes,
                  (std::vector<std::string>{"  0", "  1", "  2", "  3", " 90", "280", "281"}));
    }
    EXPECT_EQ(kHeaderStaticA[1121], "ENDSEC");
}

TEST(Templates, RecordsStartWhereTheLayoutPutsThem) {
    struct Case {
        const std::vector<std::string>* t;
        std::size_t line;
        const char* type;
        // For TABLE rows this holds the table's name, because there the second pair is the name
        // and not a handle.
        const char* handle;
    };
    // The line numbers point at the "  0" that opens each record. Equal records keep equal
    // distances, such as 22 lines between the LTYPE entries, so an edit inside one record moves
    // all later rows of the same list.
    const std::vector<Case> cases = {
        {&kHeaderStaticA, 1126, "TABLE", "VPORT"},
        {&kHeaderStaticA, 1138, "VPORT", "23"},
        {&kHeaderStaticA, 1226, "TABLE", "LTYPE"},
        {&kHeaderStaticA, 1238, "LTYPE", "24"},
        {&kHeaderStaticA, 1260, "LTYPE", "25"},
        {&kHeaderStaticA, 1282, "LTYPE", "26"},
        {&kHeaderStaticA, 1306, "TABLE", "LAYER"},
        {&kHeaderStaticB, 0, "LAYER", "27"},
        {&kHeaderStaticB, 22, "LAYER", "28"},
        {&kObjectsStatic, 4, "DICTIONARY", "A"},
        {&kObjectsStatic, 160, "ACDBDICTIONARYWDFLT", "12"},
        {&kObjectsStatic, 178, "ACDBPLACEHOLDER", "13"},
        {&kObjectsStatic, 214, "LAYOUT", "1A"},
        {&kObjectsStatic, 338, "LAYOUT", "1E"},
        {&kObjectsStatic, 462, "MATERIAL", "1F"},
        {&kObjectsStatic, 586, "MATERIAL", "20"},
        {&kObjectsStatic, 710, "MATERIAL", "21"},
        {&kObjectsStatic, 834, "MLINESTYLE", "22"},
        {&kObjectsStatic, 874, "MLEADERSTYLE", "2C"},
        {&kObjectsStatic, 970, "DICTIONARY", "2D"},
        {&kObjectsStatic, 990, "DICTIONARYVAR", "2E"},
        {&kObjectsStatic, 1002, "DICTIONARYVAR", "31"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((*c.t)[c.line], "  0") << c.line;
        EXPECT_EQ((*c.t)[c.line + 1], c.type) << c.line;
        EXPECT_EQ((*c.t)[c.line + 3], c.handle) << c.line;
    }
}

TEST(Templates, TablesTemplateHoldsModelSpaceAndTheDimstyleHandleUnder105) {
    const auto p = pairs(kHeaderStaticC);
    std::vector<std::string> table_counts;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i].second == "TABLE") {
            // Searches forward from the TABLE pair to the first group 70, which carries the
            // table's entry count.
            std::size_t j = i;
            while (p[j].first != " 70") ++j;
            table_counts.push_back(p[j].second);
        }
        // The code must be compared too, because DIMSTYLE also occurs as the name of its table
        // under another group code.
        if (p[i].second == "DIMSTYLE" && p[i].first == "  0") {
            EXPECT_EQ(p[i + 1].first, "105");
        }
    }
    EXPECT_EQ(table_counts, (std::vector<std::string>{"1", "0", "0", "3", "1", "2"}));
    bool model_space = false;
    // The handle is expected in the pair right after the record type, so the test also fixes that
    // order.
    for (std::size_t i = 0; i + 2 < p.size(); ++i)
        if (p[i].second == "BLOCK_RECORD" && p[i + 1].second == "17") model_space = true;
    EXPECT_TRUE(model_space);
}

}  // namespace
}  // namespace velmora
