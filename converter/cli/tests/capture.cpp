/*
 * Points the program's output streams at growing memory buffers for one object's lifetime, and
 * splits captured text into lines that tests can compare.
 */
#include "capture.h"

#include <cstdlib>

#include "log.h"

namespace velmora::test {

Capture::Capture() {
    reset_settings();
    out_ = open_memstream(&out_buf_, &out_len_);
    err_ = open_memstream(&err_buf_, &err_len_);
    g_out = out_;
    g_err = err_;
}

Capture::~Capture() {
    // Closing can still move a buffer, so the frees come after it.
    std::fclose(out_);
    std::fclose(err_);
    std::free(out_buf_);
    std::free(err_buf_);
    reset_settings();
}

std::string Capture::out() {
    // The buffer pointer and length are current only after a flush.
    std::fflush(out_);
    return std::string(out_buf_, out_len_);
}

std::string Capture::err() {
    std::fflush(err_);
    return std::string(err_buf_, err_len_);
}

std::vector<std::string> lines_without_time(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t nl = out.find('\n', at);
        std::string line = out.substr(at, nl - at);
        // The prefix is 11 characters, with 's' at 8 and ']' at 9.
        if (line.size() >= 11 && line[0] == '[' && line[8] == 's' && line[9] == ']')
            line = line.substr(11);
        lines.push_back(line);
        at = nl + 1;
    }
    return lines;
}

}  // namespace velmora::test
