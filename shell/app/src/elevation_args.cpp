// The headless elevation mode's command line: the checks that need no file system, the number
// reading of option values and the number text handed to the script.
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <charconv>
#include <locale.h>

#include "moxilyn/elevation_cli.h"
#include "moxilyn/startup.h"
#include "moxilyn/text.h"

namespace moxilyn::app {

namespace {

// The options of the table, in the order they reach the script (--out first, never passed as
// an option).
constexpr std::string_view kNumberOptions[] = {"--do-sau", "--cao-do", "--mm-px", "--cell", "--goc-bac"};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal floating-point text: sign, digits with an optional point (a digit on at least one
// side), optional exponent; or a word for infinity or not-a-number. strtod and from_chars
// alone would also take blanks, hexadecimal or a missing exponent's digits.
bool is_decimal_text(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::string word = lower_ascii(s.substr(i));
    if (word == "inf" || word == "infinity" || word == "nan") return true;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == s.size();
}

// strtod in the C locale, whatever locale the process runs in.
double c_locale_strtod(const std::string& text) {
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    return ::strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

double parse_finite_option(std::string_view option, std::string_view value) {
    const std::string text = utf8_lossy(value);
    if (!is_decimal_text(text)) throw std::invalid_argument(std::string(option) + " must be a finite number");
    const double v = c_locale_strtod(text);
    if (!std::isfinite(v)) throw std::invalid_argument(std::string(option) + " must be a finite number");
    return v;
}

std::string plain_decimal(double value) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc{}) return "0";
    return std::string(buf, r.ptr);
}

ElevationArgs parse_elevation_args(const std::vector<std::string>& args) {
    const auto refuse = [](const std::string& m) { return std::invalid_argument(m); };
    if (args.empty() || args[0] != "--mat-dung") throw refuse(std::string(kElevationUsage));
    if (args.size() < 2) throw refuse("missing input model");
    ElevationArgs out;
    out.model = args[1];
    const auto ext = path_extension(out.model);
    if (!ext || !is_valid_utf8(*ext) || !(iequals_ascii(*ext, "glb") || iequals_ascii(*ext, "skp")))
        throw refuse("input must be a .glb or .skp model");

    std::optional<std::string> out_dir;
    std::optional<double> given[std::size(kNumberOptions)];
    for (std::size_t i = 2; i < args.size(); i += 2) {
        const std::string name = utf8_lossy(args[i]);
        // The missing value is found before the option is looked up.
        if (i + 1 >= args.size()) throw refuse("missing value for " + name);
        const std::string& value = args[i + 1];
        if (args[i] == "--out") {
            if (out_dir) throw refuse("unsupported or repeated option: " + name);
            out_dir = value;
            continue;
        }
        std::size_t k = 0;
        while (k < std::size(kNumberOptions) && args[i] != kNumberOptions[k]) ++k;
        if (k == std::size(kNumberOptions) || given[k]) throw refuse("unsupported or repeated option: " + name);
        const std::string_view opt = kNumberOptions[k];
        if (opt == "--do-sau") {
            double v = 0;
            try {
                v = parse_finite_option(opt, value);
            } catch (const std::invalid_argument&) {
                v = 0;
            }
            if (!(v > 0)) throw refuse("--do-sau must be a positive number in model units");
            given[k] = v;
            continue;
        }
        const double v = parse_finite_option(opt, value);
        if (opt == "--cell" && v <= 0) throw refuse("--cell must be positive");
        if (opt == "--mm-px" && v <= 0) throw refuse("--mm-px must be positive");
        given[k] = v;
    }
    if (!out_dir) throw refuse("--out <directory> is required");
    out.out = *out_dir;
    for (std::size_t k = 0; k < std::size(kNumberOptions); ++k) {
        if (given[k]) out.options.emplace_back(std::string(kNumberOptions[k]), *given[k]);
    }
    return out;
}

}  // namespace moxilyn::app
