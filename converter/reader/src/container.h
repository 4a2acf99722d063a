// Internal: the steps of full_parse shared by the two roads from bytes (raw records, or the
// model built in place).
#pragma once

#include <cstddef>
#include <functional>

#include "tlv_detail.h"
#include "velmora/errors.h"
#include "velmora/raw.h"
#include "walk.h"

namespace velmora::detail {

// Logs the buffer's size, refuses bytes without the magic; false (after logging it) for an
// old archive file, which goes to the legacy reader.
bool begin_parse(const Bytes& bytes, const ParseOptions& options);

// Reads "model.dat"'s bytes; `release` may be told how far the bytes are spent.
using ModelDatWalk = std::function<void(View model, const ReleaseBelow& release)>;

// full_parse's steps for a current file after begin_parse: version, container, materials,
// styles, "model.dat" through `walk`, units, defaults, and the closing log line with the count
// `definitions` gives. Every entry is read before the walk; `spent`, when given, is called
// then, after which `bytes` are not read again (the caller may free them).
void read_container(const Bytes& bytes, const ParseOptions& options, RawParsed& raw,
                    const ModelDatWalk& walk, const std::function<std::size_t()>& definitions,
                    const std::function<void()>& spent = {});

}  // namespace velmora::detail
