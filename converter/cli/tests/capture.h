// Captures the run's standard output and error texts in memory for one test.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace velmora::test {

class Capture {
public:
    Capture();  // resets the settings and points g_out / g_err at memory streams
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::string out();
    std::string err();

private:
    char* out_buf_ = nullptr;
    std::size_t out_len_ = 0;
    char* err_buf_ = nullptr;
    std::size_t err_len_ = 0;
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
};

// The lines of a captured text, each without its "[    0.0s] " time prefix when it has one.
std::vector<std::string> lines_without_time(const std::string& out);

}  // namespace velmora::test
