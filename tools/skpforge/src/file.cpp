/*
 * Writes bytes to a path through the shared write_file_atomically, supplying the wording for a
 * failed create, write or rename.
 */
#include "skpforge/file.h"

#include "velmora/atomic_write.h"

namespace velmora::forge {

void write_file_atomic(const std::filesystem::path& path, const Bytes& bytes) {
    AtomicWriteMessages messages;
    messages.open_failed = "cannot create ";
    messages.write_failed = "cannot write ";
    messages.replace_failed = "cannot rename into ";
    write_file_atomically(path, bytes, messages);
}

}  // namespace velmora::forge
