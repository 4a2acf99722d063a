/*
 * Names the parse stages, passes log lines and progress to the caller's optional callbacks, and
 * builds the exception the reader throws. SkpParseError keeps its details as separate fields and
 * also folds them into the what() text through compose, so a handler can inspect them or simply
 * print the message.
 */
#include "velmora/errors.h"

#include <cstdio>

namespace velmora {

std::string_view stage_name(ParseStage stage) {
    switch (stage) {
        case ParseStage::header: return "header";
        case ParseStage::zip_extract: return "zip_extract";
        case ParseStage::tlv_walk: return "tlv_walk";
        case ParseStage::legacy_walk: return "legacy_walk";
        case ParseStage::legacy_defs: return "legacy_defs";
        case ParseStage::build_scene: return "build_scene";
    }
    // Reached only for a value outside the enumerators; the name is then empty.
    return {};
}

// Without a callback the message is dropped. The callback gets a view of the caller's string, so
// it must copy the text to keep it.
void emit_log(const ParseOptions& options, LogLevel level, const std::string& message) {
    if (options.log) options.log(level, std::string_view(message));
}

void emit_progress(const ParseOptions& options, ParseStage stage, std::uint64_t done,
                   std::uint64_t total) {
    if (options.progress) options.progress(ParseProgress{stage, done, total});
}

namespace {

// Appends the details that are present, in a fixed order. "Bad record" with stage tlv_walk, record
// 3 of 10 and offset 500 becomes "Bad record | stage=tlv_walk | record=3/10 | offset=0x1f4".
std::string compose(const std::string& message, const std::optional<ParseStage>& stage,
                    const std::optional<std::uint64_t>& record_index,
                    const std::optional<std::uint64_t>& record_count,
                    const std::optional<std::string>& tag, const std::optional<std::uint64_t>& offset,
                    const std::optional<std::int64_t>& definition_id) {
    std::string text = message;
    if (stage) {
        text += " | stage=";
        text += stage_name(*stage);
    }
    // An index without a count, or the reverse, is left out of the text but still kept in the
    // exception's fields.
    if (record_index && record_count) {
        text += " | record=" + std::to_string(*record_index) + "/" + std::to_string(*record_count);
    }
    if (tag) text += " | tag=" + *tag;
    if (offset) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(*offset));
        text += " | offset=0x";
        text += buf;
    }
    if (definition_id) text += " | definitionId=" + std::to_string(*definition_id);
    return text;
}

}  // namespace

// The base class is initialised before the members, so compose has already read tag_ by the time
// it is moved into the field.
SkpParseError::SkpParseError(const std::string& message, std::optional<ParseStage> stage_,
                             std::optional<std::uint64_t> record_index_,
                             std::optional<std::uint64_t> record_count_,
                             std::optional<std::string> tag_, std::optional<std::uint64_t> offset_,
                             std::optional<std::int64_t> definition_id_, std::exception_ptr nested_)
    : std::runtime_error(compose(message, stage_, record_index_, record_count_, tag_, offset_,
                                 definition_id_)),
      stage(stage_),
      record_index(record_index_),
      record_count(record_count_),
      offset(offset_),
      tag(std::move(tag_)),
      definition_id(definition_id_),
      nested(std::move(nested_)) {}

SkpParseError::~SkpParseError() = default;

}  // namespace velmora
