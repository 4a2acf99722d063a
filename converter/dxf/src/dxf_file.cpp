#include <filesystem>

#include "velmora/atomic_write.h"
#include "velmora/dxf.h"

namespace velmora {

void export_dxf(const Scene& scene, const std::filesystem::path& path, double scale,
                std::string_view mesh_mode) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    const std::string text = to_dxf(scene, scale, mesh_mode);
    AtomicWriteMessages messages;
    messages.open_reason = false;  // "Failed to open output file: " and the path, nothing after
    write_file_atomically(path, text, messages);
}

}  // namespace velmora
