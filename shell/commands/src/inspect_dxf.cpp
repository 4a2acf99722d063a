// inspect_dxf: counts line entities, layer names and warning comments of a DXF, streaming.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "command_set.h"
#include "moxilyn/text.h"

namespace moxilyn {

namespace {

// The result is a view into the caller's text, so it is valid only while that text is neither
// changed nor freed. A text of white space alone gives an empty view.
std::string_view trim(std::string_view s) {
    const auto ws = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// Lines of a file through an 8 KiB buffer; a line ends at a line feed, one carriage return
// before it removed, the last line may lack the line feed.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // false at the end; error set on failure.
    bool next(std::string& line, std::optional<std::string>& error) {
        for (;;) {
            // Lines already handed out stay in the buffer and only pos_ moves on, so the costly
            // shift by erase happens once for a read and not once for a line.
            const size_t nl = buf_.find('\n', pos_);
            if (nl != std::string::npos) {
                line.assign(buf_, pos_, nl - pos_);
                pos_ = nl + 1;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return check(line, error);
            }
            buf_.erase(0, pos_);
            pos_ = 0;
            if (eof_) {
                // An empty rest means the last line had its line feed: "a\nb\n" gives two lines
                // and no empty third. Any other rest is handed out once, and the next call then
                // ends here.
                if (buf_.empty()) return false;
                line.swap(buf_);
                buf_.clear();
                return check(line, error);
            }
            char chunk[8192];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = os_error_text(errno);
                return false;
            }
            if (n == 0)
                eof_ = true;
            else
                buf_.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    static bool check(const std::string& line, std::optional<std::string>& error) {
        if (is_valid_utf8(line)) return true;
        error = "stream did not contain valid UTF-8";
        return false;
    }

    int fd_;
    std::string buf_;
    size_t pos_ = 0;
    bool eof_ = false;
};

}  // namespace

CommandResult inspect_dxf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(path + ": " + os_error_text(errno));
    LineReader reader(fd);
    std::optional<std::string> error;
    uint64_t polylines = 0;
    std::vector<std::string> layers, warnings;
    std::string entity, code, value;
    // The text is taken as pairs, a code line and then its value line. Reading both in one
    // condition keeps them in step, and a code without a value at the end is dropped.
    while (reader.next(code, error) && reader.next(value, error)) {
        const std::string_view c = trim(code);
        // Code 0 names the current entity, which then applies to the pairs after it. So a 2 counts
        // as a layer name only between a 0 with LAYER and the next 0.
        if (c == "0") {
            entity = trim(value);
            if (entity == "LINE" || entity == "POLYLINE" || entity == "LWPOLYLINE") ++polylines;
        } else if (entity == "LAYER" && c == "2") {
            layers.push_back(value);
        } else if (c == "999") {
            if (lower_ascii(value).find("warn") != std::string::npos) warnings.push_back(value);
        }
    }
    ::close(fd);
    if (error) return fail(*error);
    nlohmann::ordered_json out;
    out["file"] = path;
    out["polyline"] = polylines;
    out["layer"] = layers;
    out["warnings"] = warnings;
    return ok_json(out);
}

}  // namespace moxilyn
