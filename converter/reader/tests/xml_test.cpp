/*
 * Checks the hand-written scanners for attributes, opening tags, style documents and numbers.
 * Tables of cases fix the rules first; the second half then compares the scanners with regular
 * expressions on random texts from fixed seeds. find_tag returns offsets into the text it was
 * given, and the attribute part they mark is what attr is meant to search. A missing attribute
 * reads as an empty string, while a missing tag or style is an empty optional.
 */
#include <gtest/gtest.h>

#include "test_bytes.h"
#include "xml.h"

namespace velmora {
namespace {

using namespace velmora::test;

TEST(Attr, MatchesLikeTheAttributePattern) {
    // A name counts only at the start of the text or after white space, and only when '=' follows
    // it, blanks aside. So "rename" and "nameX" are passed over, and the unquoted name=x does not
    // stop the search for a later quoted one.
    const struct {
        const char* text;
        const char* name;
        const char* value;
    } cases[] = {
        {" colorRed=\"12\"", "colorRed", "12"},
        {"colorred='7'", "COLORRED", "7"},             // any case, start of text
        {" COLORRED = \"9\"", "colorRed", "9"},        // blanks around '='
        {" a=\"1\"name=\"x\"", "name", ""},            // glued to the previous one: not found
        {"\tname=\"t\"", "name", "t"},
        {" name=\"it's\"", "name", "it"},              // either quote ends the value
        {" name=\"open", "name", ""},                  // no closing quote
        {" rename=\"no\" name=\"yes\"", "name", "yes"},
        {" nameX=\"no\" name=\"yes\"", "name", "yes"},
        {" name=x name='y'", "name", "y"},
        {"", "name", ""},
        {" trans=\"0.5\" useTrans=\"1\"", "useTrans", "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(attr(c.text, c.name), c.value) << c.text;
}

TEST(FindTag, PrefixCaseAndWordBoundary) {
    // An empty attrs means that the tag was found without attributes, and nullopt that it was not
    // found. With closed set, a '>' must follow. In the last case, reading the first "material" as
    // the tag itself would have given ":material a".
    const struct {
        const char* text;
        const char* name;
        bool closed;
        std::optional<std::string> attrs;
    } cases[] = {
        {"<material name='a'>", "material", true, " name='a'"},
        {"<x:Material name='a'/>", "material", true, " name='a'/"},
        {"<a.b-c_1:MATERIAL>", "material", true, ""},
        {"<materials name='a'>", "material", true, std::nullopt},
        {"<material name='a'", "material", true, std::nullopt},
        {"<1x:material>", "material", true, std::nullopt},
        {"<? x ?><root><material id=\"m\">", "material", true, " id=\"m\""},
        {"<image path='p.png'", "image", false, " path='p.png'"},
        {"<image path='p.png'> x", "image", false, " path='p.png'"},
        {"<material:material a>", "material", true, " a"},  // the prefix reading wins
    };
    for (const auto& c : cases) {
        std::string_view t = c.text;
        auto m = find_tag(t, c.name, c.closed);
        if (!c.attrs) {
            EXPECT_FALSE(m) << c.text;
            continue;
        }
        ASSERT_TRUE(m) << c.text;
        // The marked span excludes the closing '>' but keeps the slash of a self-closing tag.
        EXPECT_EQ(t.substr(m->attrs_begin, m->attrs_end - m->attrs_begin), *c.attrs) << c.text;
    }
}

TEST(FindTag, LinearOnHostileText) {
    std::string t;
    // Two million bytes without a '>'. A scanner that looked for it afresh from each tag would
    // read about 200000 times one million bytes, so a slow method shows as a test that hardly
    // ends.
    for (int i = 0; i < 200000; ++i) t += "<material ";
    EXPECT_FALSE(find_tag(t, "material", true));
    std::string q;
    for (int i = 0; i < 200000; ++i) q += " name=\"";
    // The value opens at the first quote and ends at the next, which belongs to the second name,
    // so the text between them is the result.
    EXPECT_EQ(attr(q, "name"), " name=");
    std::string v = "<style><item id='4000'>";
    // The only '>' after these openings is at the far end, and no digits follow it, so each
    // opening is a candidate that comes to nothing.
    for (int i = 0; i < 200000; ++i) v += "<variant";
    v += "></item></style>";
    EXPECT_FALSE(style_xml(test::text(v))->value_4000);
}

TEST(StyleXml, NameAndPackedItemColours) {
    std::string doc =
        "<?xml?><s:Style name=\"Default\"><s:item id=\"4000\"><variant type=\"int\">\n -1"
        "</variant></s:item><item id='4001'><x:variant>16711680</x:variant></item>"
        "<item id='4001'><variant>65280</variant></item><item id='9'><variant>5</variant></item>"
        "<item id='4000'>no number</item></s:Style>";
    auto s = style_xml(text(doc));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, "Default");
    // -1 has all its bits set, so the lowest three bytes give 255 each. The last item of the
    // document has the same id but no variant, and it leaves this colour as it was.
    EXPECT_EQ(s->value_4000, (Rgb{255, 255, 255}));
    EXPECT_EQ(s->value_4001, (Rgb{0, 255, 0}));  // a later item replaces the earlier one
}

TEST(StyleXml, RedFromBitsSixteenToTwentyThree) {
    auto s = style_xml(text("<style><item id=\"4000\"><variant>16711680</variant></item></style>"));
    ASSERT_TRUE(s);
    // 16711680 is 0xFF0000, so only the byte for red is set.
    EXPECT_EQ(s->value_4000, (Rgb{255, 0, 0}));
    EXPECT_FALSE(s->value_4001);
}

TEST(StyleXml, NoStyleTagNoStyleAndUnclosedItemsAreIgnored) {
    // The name has to end at a word boundary, so "styles" is not a style tag.
    EXPECT_FALSE(style_xml(text("<styles/>")));
    auto s = style_xml(text("<style name='n'><item id='4000'><variant>7</variant>"));
    // The item has no closing tag, so its 7 is not read, yet the style itself is still returned.
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->value_4000);
    // Twenty digits do not fit 64 bits, and unlike the integer function below this passes the
    // error on. The item has to be closed for its number to be read at all.
    EXPECT_THROW(style_xml(text("<style><item id='4000'><variant>99999999999999999999</variant></item>")),
                 std::out_of_range);
}

TEST(Integer, LikeStoiWithAFallback) {
    // Leading white space and trailing text are accepted, and a number outside the range of int
    // gives the fallback as if there were none. The lowest int is written as a subtraction because
    // 2147483648 itself does not fit an int.
    const struct {
        const char* text;
        int value;
    } cases[] = {{"12", 12}, {"  -7x", -7}, {"+3", 3}, {"", 99}, {"x1", 99}, {"-", 99},
                 {"2147483647", 2147483647}, {"2147483648", 99}, {"-2147483648", -2147483647 - 1},
                 {"99999999999999999999", 99}, {"\n\t5", 5}};
    for (const auto& c : cases) EXPECT_EQ(integer(c.text, 99), c.value) << c.text;
}

TEST(Number, LikeStodButNeverNonFinite) {
    // Overflow, infinities, NaN and plain text all end as 0, so the caller cannot tell them from a
    // real zero. Hexadecimal text is read, as 0x10 shows.
    const struct {
        const char* text;
        double value;
    } cases[] = {{"0.25", 0.25}, {" -1.5e2x", -150}, {"+.5", 0.5}, {"", 0}, {"abc", 0},
                 {"1e999", 0}, {"inf", 0}, {"-infinity", 0}, {"nan", 0}, {"NaN", 0},
                 {"0x10", 16}, {"3", 3}, {"--1", 0}};
    for (const auto& c : cases) EXPECT_EQ(number(c.text), c.value) << c.text;
}

TEST(Basename, AfterTheLastSlash) {
    EXPECT_EQ(basename("materials/M/tex.png"), "tex.png");
    EXPECT_EQ(basename("tex.png"), "tex.png");
    // Nothing follows the last slash, so the result is empty and not "dir".
    EXPECT_EQ(basename("dir/"), "");
}

}  // namespace
}  // namespace velmora

// The scanners against the regular expressions they stand for, on many small random texts
// built from the tokens that matter to the patterns.
#include <map>
#include <random>
#include <regex>

namespace velmora {
namespace {

// Joins 0 to 24 tokens. Near misses such as "materials", "1" and "x.y-" are among them to hit the
// word boundary and the rules for a prefix, and "é" adds bytes outside ASCII.
std::string random_text(std::mt19937& rng) {
    static const char* tokens[] = {"<", ">", "/", ":", "\"", "'", " ", "=", "\n", "a", "x.y-", "_",
                                   "1", "-", "12", "material", "MATERIAL", "materials", "item",
                                   "Item", "variant", "style", "image", "name", "NAME", "id",
                                   "4000", "4001", "</item>", "</x:item>", "<item", "<variant>",
                                   "<x:", "  ", "\t", "path", "ab:", "é"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(tokens) - 1), len(0, 24);
    std::string s;
    for (std::size_t n = len(rng); n > 0; --n) s += tokens[pick(rng)];
    return s;
}

// The group does not capture, so the attributes stay group 1 in the patterns that include it.
const std::string kPrefix = "(?:[A-Za-z_][\\w.-]*:)?";

std::optional<std::string> regex_group(const std::string& t, const std::string& pattern, int group) {
    // Compiling a regular expression is slow, and the same five patterns are run on 8000 texts, so
    // each is compiled once and kept.
    static std::map<std::string, std::regex> compiled;
    auto it = compiled.find(pattern);
    if (it == compiled.end())
        it = compiled.emplace(pattern, std::regex(pattern, std::regex::ECMAScript | std::regex::icase)).first;
    std::smatch m;
    // No match gives nullopt, while a match with an empty group gives an empty string. find_tag
    // makes the same distinction.
    if (!std::regex_search(t, m, it->second)) return std::nullopt;
    return m[group].str();
}

TEST(XmlScanners, AgreeWithTheRegularExpressions) {
    std::mt19937 rng(12345);
    for (int i = 0; i < 8000; ++i) {
        const std::string t = random_text(rng);
        for (const char* name : {"material", "item"}) {
            auto want = regex_group(t, "<" + kPrefix + name + "\\b([^>]*)>", 1);
            auto got = find_tag(t, name, true);
            ASSERT_EQ(want.has_value(), got.has_value()) << t;
            if (got) {
                ASSERT_EQ(t.substr(got->attrs_begin, got->attrs_end - got->attrs_begin), *want) << t;
            }
        }
        // The pattern has no final '>', so the attributes run to the next one or to the end of the
        // text.
        auto want_img = regex_group(t, "<" + kPrefix + "image\\b([^>]*)", 1);
        auto got_img = find_tag(t, "image", false);
        ASSERT_EQ(want_img.has_value(), got_img.has_value()) << t;
        if (got_img) {
            ASSERT_EQ(t.substr(got_img->attrs_begin, got_img->attrs_end - got_img->attrs_begin), *want_img) << t;
        }
        for (const char* name : {"name", "id"}) {
            auto want = regex_group(t, std::string("(?:^|\\s)") + name + "\\s*=\\s*[\"']([^\"']*)[\"']", 1);
            // attr returns an empty string both for a missing attribute and for an empty value, so
            // the two are folded together here as well.
            ASSERT_EQ(attr(t, name), want.value_or("")) << t;
        }
    }
}

// Does the work of style_xml with regular expressions, to have a second answer to compare with. It
// takes name and id through attr itself, so for those it relies on the comparison in the test
// above.
std::optional<RawStyle> style_by_regex(const std::string& t) {
    const auto flags = std::regex::ECMAScript | std::regex::icase;
    std::smatch m;
    if (!std::regex_search(t, m, std::regex("<" + kPrefix + "style\\b([^>]*)>", flags))) return std::nullopt;
    RawStyle s;
    s.name = attr(m[1].str(), "name");
    // The lazy part stops at the first closing item tag, and [\s\S] lets it run across line
    // breaks, which a dot would not.
    static const std::regex item("<" + kPrefix + "item\\b([^>]*)>([\\s\\S]*?)</" + kPrefix + "item>", flags);
    static const std::regex variant("<" + kPrefix + "variant[^>]*>\\s*(-?\\d+)", flags);
    // Each search goes on after the end of the last match, so an item opened inside another one's
    // content is not seen on its own.
    for (std::sregex_iterator it(t.begin(), t.end(), item), end; it != end; ++it) {
        std::string id = attr((*it)[1].str(), "id");
        if (id != "4000" && id != "4001") continue;
        std::smatch v;
        std::string content = (*it)[2].str();
        // An item without a number is skipped and keeps the colour set by an earlier one.
        if (!std::regex_search(content, v, variant)) continue;
        // A negative number wraps when made unsigned, so -1 becomes all ones and gives 255 in each
        // channel.
        auto u = static_cast<std::uint64_t>(std::stoll(v[1].str()));
        Rgb c{static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
        (id == "4000" ? s.value_4000 : s.value_4001) = c;
    }
    return s;
}

TEST(XmlScanners, StyleAgreesWithTheRegularExpressions) {
    std::mt19937 rng(777);
    // These pieces are larger than the tokens above, since whole items with a variant and a number
    // would rarely form from single words.
    static const char* parts[] = {"<style name='s'>", "<x:style>", "<item id='4000'>", "<item id=\"4001\">",
                                  "<a:item id='4000' >", "</item>", "</a:item>", "<variant>", "<x:variant t='1'>",
                                  "-", "12", "3", " ", "\n", "</variant>", "<", ">", "item", "junk"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(parts) - 1), len(0, 30);
    for (int i = 0; i < 5000; ++i) {
        std::string t;
        for (std::size_t n = len(rng); n > 0; --n) t += parts[pick(rng)];
        auto want = style_by_regex(t);
        auto got = style_xml(test::text(t));
        // Has to stop the test on a mismatch, because the lines below read through both optionals.
        ASSERT_EQ(want.has_value(), got.has_value()) << t;
        if (!got) continue;
        EXPECT_EQ(got->name, want->name) << t;
        EXPECT_EQ(got->value_4000, want->value_4000) << t;
        EXPECT_EQ(got->value_4001, want->value_4001) << t;
    }
}

}  // namespace
}  // namespace velmora
