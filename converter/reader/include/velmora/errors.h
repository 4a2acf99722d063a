// Parse options, progress and log callbacks, and the reader's one exception type.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora {

// Values are stable: error texts and progress reports print them by name.
enum class ParseStage : int {
    header = 0,
    zip_extract = 1,
    tlv_walk = 2,
    legacy_walk = 3,
    legacy_defs = 4,
    build_scene = 5,
};

// Name printed after " | stage="; empty for a value outside the table.
std::string_view stage_name(ParseStage stage);

enum class LogLevel : int {
    warning = 0,
    info = 1,
};

struct ParseProgress {
    ParseStage stage = ParseStage::header;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// Both callbacks may be empty; the reader then reports nothing.
// The message view passed to `log` is valid only during the call.
struct ParseOptions {
    std::function<void(const ParseProgress&)> progress;
    std::function<void(LogLevel, std::string_view)> log;
};

void emit_log(const ParseOptions& options, LogLevel level, const std::string& message);
void emit_progress(const ParseOptions& options, ParseStage stage, std::uint64_t done,
                   std::uint64_t total);

// A structural failure of the reader. what() is the message followed by
// " | stage=...", " | record=i/n", " | tag=...", " | offset=0x...", " | definitionId=...",
// each only when known.
class SkpParseError : public std::runtime_error {
public:
    SkpParseError(const std::string& message, std::optional<ParseStage> stage = std::nullopt,
                  std::optional<std::uint64_t> record_index = std::nullopt,
                  std::optional<std::uint64_t> record_count = std::nullopt,
                  std::optional<std::string> tag = std::nullopt,
                  std::optional<std::uint64_t> offset = std::nullopt,
                  std::optional<std::int64_t> definition_id = std::nullopt,
                  std::exception_ptr nested = nullptr);
    ~SkpParseError() override;

    std::optional<ParseStage> stage;
    std::optional<std::uint64_t> record_index;
    std::optional<std::uint64_t> record_count;
    std::optional<std::uint64_t> offset;
    std::optional<std::string> tag;
    std::optional<std::int64_t> definition_id;
    std::exception_ptr nested;
};

}  // namespace velmora
