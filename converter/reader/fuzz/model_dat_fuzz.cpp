// The bytes become "model.dat" of an otherwise valid file (stored, so no inflate stands
// between the fuzzer and the record walk, collectors and model building). The model built in
// place as the bytes are read must be the one built from the raw records: any difference, or
// a refusal by one road only, stops the fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "model_dump.h"
#include "skpforge/model.h"
#include "skpforge/zip.h"
#include "velmora/skp.h"

namespace {

// The model as text, or the refusal's text.
std::string outcome(bool in_place, const std::vector<std::uint8_t>& file) {
    try {
        if (in_place) return velmora::test::dump_model(velmora::parse_skp(file, {}));
        return velmora::test::dump_model(velmora::build_model(velmora::full_parse(file, {}), {}));
    } catch (const std::exception& e) {
        return std::string("refused: ") + e.what();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace f = velmora::forge;
    const f::Bytes md(data, data + size);
    f::Bytes meta = f::write_meta_dat("Inches");
    const f::Bytes file = f::assemble_skp(
        "{23.1.340}", f::write_zip({f::zip_entry("model.dat", md, f::ZipMethod::stored),
                                    f::zip_entry("meta/meta.dat", meta, f::ZipMethod::stored)}));
    if (outcome(true, file) != outcome(false, file)) std::abort();
    return 0;
}
