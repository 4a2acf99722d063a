// The bytes become "model.dat" of an otherwise valid file (stored, so no inflate stands
// between the fuzzer and the record walk, collectors and model building).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "skpforge/model.h"
#include "skpforge/zip.h"
#include "velmora/skp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace f = velmora::forge;
    const f::Bytes md(data, data + size);
    f::Bytes meta = f::write_meta_dat("Inches");
    const f::Bytes file = f::assemble_skp(
        "{23.1.340}", f::write_zip({f::zip_entry("model.dat", md, f::ZipMethod::stored),
                                    f::zip_entry("meta/meta.dat", meta, f::ZipMethod::stored)}));
    try {
        (void)velmora::parse_skp(file, {});
    } catch (const std::exception&) {
    }
    return 0;
}
