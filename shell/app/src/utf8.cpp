#include "moxilyn/utf8.h"

#include "velmora/startup.h"

namespace velmora {

// The command layer's checks, so the start-up and the commands judge text alike.
bool is_valid_utf8(std::string_view bytes) {
    return moxilyn::is_valid_utf8(bytes);
}

std::string utf8_lossy(std::string_view bytes) {
    return moxilyn::utf8_lossy(bytes);
}

}  // namespace velmora
