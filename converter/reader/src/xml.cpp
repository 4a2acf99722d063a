/*
 * Pulls values out of XML text by hand-written scans that accept what simple regular expressions
 * would, with no tree, no nesting and no decoding of entities. A search steps from one '<' to the
 * next, checks the tag name there with an optional namespace prefix, and yields offsets into the
 * caller's text. The style reader chains these: it finds a tag, reads attributes from the span
 * between its name and its '>', then takes a number from an item's content. The scalar converters
 * at the end read a leading number and give a fallback or zero when there is none.
 */
#include "xml.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

// The classic-locale classes the regular expressions use.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_alpha_(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return is_alpha_(c) || is_digit(c); }
// Folds ASCII letters only, so the result doesn't depend on the locale and other bytes compare as
// they are.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequal_at(std::string_view text, std::size_t at, std::string_view word) {
    // The first test keeps the unsigned subtraction from wrapping when at lies past the end.
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != lower(word[i])) return false;
    return true;
}

// After the '<' at i: [prefix ':'] name, optionally followed by a word boundary. Returns the
// position just after the name. The prefix is tried first, as the regex's greedy '?' does;
// both ways reach the same first '>' after, so the rest of a match does not depend on it.
std::optional<std::size_t> tag_name_end(std::string_view t, std::size_t i, std::string_view name,
                                        bool boundary) {
    auto name_at = [&](std::size_t k) -> std::optional<std::size_t> {
        if (!iequal_at(t, k, name)) return std::nullopt;
        std::size_t e = k + name.size();
        // A boundary needs a word character on exactly one side of e: for "item", "<items" is
        // refused because 's' continues the word, while "<item>" and "<item-x" pass.
        if (boundary) {
            bool before = e > 0 && is_word(t[e - 1]);
            bool after = e < t.size() && is_word(t[e]);
            if (before == after) return std::nullopt;
        }
        return e;
    };
    if (i + 1 < t.size() && is_alpha_(t[i + 1])) {
        std::size_t k = i + 2;
        while (k < t.size() && (is_word(t[k]) || t[k] == '.' || t[k] == '-')) ++k;
        if (k < t.size() && t[k] == ':')
            if (auto e = name_at(k + 1)) return e;
    }
    return name_at(i + 1);
}

// First position of any of `chars` at or after `from`, remembering the last answer so that a
// series of rising queries scans the text once.
class NextOf {
public:
    NextOf(std::string_view text, const char* chars) : t_(text), chars_(chars) {}
    std::size_t at_or_after(std::size_t from) {
        // The remembered answer holds for any query between asked_ and found_, or from asked_ on
        // when nothing was found. In "a>b>", asking at 0 finds 1, asking at 1 reuses it, and
        // asking at 2 scans again and finds 3. A query below asked_ must rescan, since an earlier
        // hit may exist there.
        if (known_ && (found_ == std::string_view::npos || found_ >= from) && from >= asked_)
            return found_;
        asked_ = from;
        found_ = t_.find_first_of(chars_, from);
        known_ = true;
        return found_;
    }

private:
    std::string_view t_;
    const char* chars_;
    bool known_ = false;
    std::size_t asked_ = 0;
    std::size_t found_ = 0;
};

// <(?:[A-Za-z_][\w.-]*:)?variant[^>]*>\s*(-?\d+) within content: the digits, or empty.
std::string_view variant_number(std::string_view c) {
    NextOf gt_after(c, ">");
    for (std::size_t i = c.find('<'); i != std::string_view::npos; i = c.find('<', i + 1)) {
        auto e = tag_name_end(c, i, "variant", false);
        if (!e) continue;
        std::size_t gt = gt_after.at_or_after(*e);
        if (gt == std::string_view::npos) return {};  // no later start can close either
        std::size_t k = gt + 1;
        while (k < c.size() && is_space(c[k])) ++k;
        std::size_t s = k;
        if (k < c.size() && c[k] == '-') ++k;
        std::size_t d = k;
        while (k < c.size() && is_digit(c[k])) ++k;
        // A lone '-' or no digit at all moves the search on to the next '<'. For "<variant
        // type="3"> -12</variant>" the result is "-12", a view into c that lives only as long as
        // the text behind it.
        if (k > d) return c.substr(s, k - s);
    }
    return {};
}

// </(?:[A-Za-z_][\w.-]*:)?item> at q.
bool closing_item_at(std::string_view t, std::size_t q) {
    if (q + 1 >= t.size() || t[q] != '<' || t[q + 1] != '/') return false;
    auto item_at = [&](std::size_t k) {
        // The '>' must follow the name directly, so "</item >" does not count as a closing tag.
        return iequal_at(t, k, "item") && k + 4 < t.size() && t[k + 4] == '>';
    };
    if (q + 2 < t.size() && is_alpha_(t[q + 2])) {
        std::size_t k = q + 3;
        while (k < t.size() && (is_word(t[k]) || t[k] == '.' || t[k] == '-')) ++k;
        if (k < t.size() && t[k] == ':' && item_at(k + 1)) return true;
    }
    return item_at(q + 2);
}

Rgb unpack_colour(std::int64_t v) {
    // Going through unsigned keeps the shifts well defined for negative values, and bits above the
    // low 24 are dropped: 3368601 (0x336699) gives 51, 102, 153, and -1 gives 255, 255, 255.
    auto u = static_cast<std::uint64_t>(v);
    return {static_cast<std::uint8_t>((u >> 16) & 0xFF), static_cast<std::uint8_t>((u >> 8) & 0xFF),
            static_cast<std::uint8_t>(u & 0xFF)};
}

}  // namespace

std::optional<TagMatch> find_tag(std::string_view text, std::string_view name, bool closed,
                                 std::size_t from) {
    NextOf gt(text, ">");
    for (std::size_t i = text.find('<', from); i != std::string_view::npos;
         i = text.find('<', i + 1)) {
        auto e = tag_name_end(text, i, name, true);
        if (!e) continue;
        std::size_t end = gt.at_or_after(*e);
        if (end == std::string_view::npos) {
            if (closed) return std::nullopt;  // a later start finds no '>' either
            end = text.size();
        }
        // The last offset is that of the '>' itself, or the text's size when an unclosed tag is
        // allowed, so content starts one past it.
        return TagMatch{i, *e, end};
    }
    return std::nullopt;
}

// A name counts only at the start of the text or right after white space, so "id" is not found
// inside "uuid". A missing attribute and an empty one both give an empty string.
std::string attr(std::string_view text, std::string_view name) {
    NextOf quote(text, "\"'");
    auto try_at = [&](std::size_t k, bool& give_up) -> std::optional<std::string> {
        if (!iequal_at(text, k, name)) return std::nullopt;
        std::size_t p = k + name.size();
        while (p < text.size() && is_space(text[p])) ++p;
        if (p >= text.size() || text[p] != '=') return std::nullopt;
        ++p;
        while (p < text.size() && is_space(text[p])) ++p;
        if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) return std::nullopt;
        std::size_t close = quote.at_or_after(p + 1);
        if (close == std::string_view::npos) {
            give_up = true;  // every later candidate lacks a closing quote as well
            return std::nullopt;
        }
        return std::string(text.substr(p + 1, close - p - 1));
    };
    bool give_up = false;
    if (auto v = try_at(0, give_up)) return *v;
    for (std::size_t i = 0; i < text.size() && !give_up; ++i) {
        if (!is_space(text[i])) continue;
        if (auto v = try_at(i + 1, give_up)) return *v;
    }
    return {};
}

// Gives nothing only when no complete style tag exists; a missing name or colour leaves the style
// usable. When an id repeats, the last item with digits wins.
std::optional<RawStyle> style_xml(const Bytes& bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto tag = find_tag(text, "style", true);
    if (!tag) return std::nullopt;
    RawStyle style;
    style.name = attr(text.substr(tag->attrs_begin, tag->attrs_end - tag->attrs_begin), "name");
    std::size_t from = 0;
    while (auto item = find_tag(text, "item", true, from)) {
        std::size_t content = item->attrs_end + 1;
        std::size_t q = text.find('<', content);
        while (q != std::string_view::npos && !closing_item_at(text, q)) q = text.find('<', q + 1);
        if (q == std::string_view::npos) break;  // later items cannot close either
        std::string id =
            attr(text.substr(item->attrs_begin, item->attrs_end - item->attrs_begin), "id");
        if (id == "4000" || id == "4001") {
            std::string_view digits = variant_number(text.substr(content, q - content));
            if (!digits.empty()) {
                Rgb colour = unpack_colour(std::stoll(std::string(digits)));
                (id == "4000" ? style.value_4000 : style.value_4001) = colour;
            }
        }
        // closing_item_at has already seen a '>' after q, so this find cannot fail; npos + 1 would
        // wrap to 0 and restart the loop.
        from = text.find('>', q) + 1;
    }
    return style;
}

int integer(std::string_view text, int fallback) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::size_t start = i;
    long long v = 0;
    while (i < text.size() && is_digit(text[i])) {
        v = v * 10 + (text[i] - '0');
        // Checking after each digit keeps v far from overflow. The limit is one above INT_MAX so
        // that "-2147483648" gets through; the same digits without the minus are refused after the
        // sign is applied. Text after the digits is ignored, so "12px" gives 12.
        if (v > static_cast<long long>(INT_MAX) + 1) return fallback;
        ++i;
    }
    if (i == start) return fallback;
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return fallback;
    return static_cast<int>(v);
}

double number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string_view rest = text.substr(i);
    // from_chars takes neither a sign nor the 0x of a hexadecimal number, which stod accepts.
    auto format = std::chars_format::general;
    // "0x1A" is parsed as "1A" in hexadecimal and gives 26. A bare "0x" is too short for this
    // branch and reads as the decimal 0 before the 'x'.
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        format = std::chars_format::hex;
        rest.remove_prefix(2);
    }
    // from_chars does accept a minus of its own, so without this test "--5" would come out as 5.
    if (rest.empty() || rest[0] == '-' || rest[0] == '+') return 0.0;
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v, format);
    (void)ptr;
    // from_chars also reads "inf" and "nan", which the finite test turns into zero along with
    // values out of range.
    if (ec != std::errc() || !std::isfinite(v)) return 0.0;
    return negative ? -v : v;
}

// Only '/' separates: "a/b.png" gives "b.png", "a/" gives an empty string, and a path without a
// slash comes back whole.
std::string basename(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace velmora
