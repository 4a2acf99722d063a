// The raw I/O baseline of the converter benchmark: what any conversion of a .skp file does at
// the least, done the way ductrel does it: read the file, inflate "model.dat", write a file of
// the GLB's size (its bytes taken from the inflated entry) through the same atomic writer,
// flushed to disk. Not a test.
//   ductrel_io_baseline <file.skp> <out-file> <bytes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "velmora/atomic_write.h"
#include "velmora/skp.h"
#include "zip_archive.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ductrel_io_baseline <file.skp> <out-file> <bytes>\n");
        return 2;
    }
    try {
        const std::vector<std::uint8_t> bytes = velmora::read_file(argv[1]);
        std::size_t start = 0;
        while (start + 4 <= bytes.size() &&
               !(bytes[start] == 0x50 && bytes[start + 1] == 0x4B && bytes[start + 2] == 3 &&
                 bytes[start + 3] == 4))
            ++start;
        auto zip = velmora::Zip::open(bytes.data() + start, bytes.size() - start);
        if (!zip) throw std::runtime_error("no ZIP container");
        auto model = zip->inflate("model.dat");
        if (!model || model->size() == 0) throw std::runtime_error("no model.dat");
        const std::uint64_t size = std::strtoull(argv[3], nullptr, 10);
        std::vector<velmora::ByteRange> ranges;
        for (std::uint64_t left = size; left > 0;) {
            const std::size_t n = left < model->size() ? left : model->size();
            ranges.push_back({model->data(), n});
            left -= n;
        }
        velmora::write_file_atomically(argv[2], ranges);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ductrel_io_baseline: %s\n", e.what());
        return 1;
    }
    return 0;
}
