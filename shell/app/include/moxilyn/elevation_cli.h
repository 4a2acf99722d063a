// The headless elevation mode: `moxilyn --mat-dung <file.glb|file.skp> --out <directory>
// [--do-sau mm] [--cao-do mm] [--mm-px mm] [--cell mm] [--goc-bac degrees]` checks its arguments,
// converts a .skp to a temporary GLB with ductrel and runs the outside elevation script with
// Node.js, which writes the drawings into the output folder. No window, no GTK.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "moxilyn/locate.h"

namespace moxilyn::app {

inline constexpr std::string_view kElevationUsage =
    "expected --mat-dung <file.glb|file.skp> --out <directory> [--do-sau mm] [--cao-do mm] "
    "[--mm-px mm] [--cell mm] [--goc-bac degrees]";

// The checked command line.
struct ElevationArgs {
    std::string model;  // as typed
    std::string out;    // as typed
    // The options given, in the fixed order --do-sau, --cao-do, --mm-px, --cell, --goc-bac.
    std::vector<std::pair<std::string, double>> options;
};

// Checks 1 to 5 of the mode (everything that needs no file system): the list must begin with
// "--mat-dung", name a model with extension glb or skp (any ASCII case), and hold option/value
// pairs of the table, each at most once, with --out among them. Throws std::invalid_argument
// with the message of the first failure ("missing input model", "missing value for --cell",
// "unsupported or repeated option: --x", "--cell must be positive", ...). Safe on any bytes.
ElevationArgs parse_elevation_args(const std::vector<std::string>& args);

// An option's value as a number: optional sign, digits with an optional decimal point, an
// optional exponent, nothing around them (no blanks, no hexadecimal), read in the C locale; the
// words for infinity and not-a-number, and values past the double range, are read and refused as
// not finite. Throws std::invalid_argument(option + " must be a finite number").
double parse_finite_option(std::string_view option, std::string_view value);

// The shortest decimal text of a finite number that reads back the same, never with an
// exponent: 25 -> "25", 2.5 -> "2.5", 1e21 -> "1" and 21 zeros.
std::string plain_decimal(double value);

// The failure note "KET.md" for a message (UTF-8, lines ended by a line feed).
std::string elevation_failure_note(std::string_view message);

// The one-line failure record (compact JSON, keys code, error, input, ok, output; control
// characters escaped), without its line end. Texts that are not valid UTF-8 are repaired first.
std::string elevation_failure_record(std::string_view message, std::string_view input,
                                     std::string_view output);

// Runs the mode with the whole argument list ("--mat-dung" first). Prints the script's standard
// output (or, on a failure after the output folder exists, the failure record) on standard
// output. Answers nothing on success, else the failure message for the caller to print after
// "Mặt đứng thất bại: ". Blocks until the children end.
std::optional<std::string> elevation_cli(const std::vector<std::string>& args,
                                         const HostContext& host);
std::optional<std::string> elevation_cli(const std::vector<std::string>& args);

}  // namespace moxilyn::app
