// A stand-in for the converter in start-up tests. Its behaviour comes from the environment it
// inherits through moxilyn:
//   FAKE_DUCTREL_ARGS    file that receives the arguments, one per line
//   FAKE_DUCTREL_STDERR  text written to standard error (after 256 KiB of standard output, so
//                        a caller that does not drain its pipes would hang)
//   FAKE_DUCTREL_EXIT    exit status (default 0); on 0 the output (second argument) is written
//   FAKE_DUCTREL_SIGNAL  a signal number the converter ends itself with instead
//   FAKE_DUCTREL_INDEX   when set, the output and its index file (the output with "index.json"
//                        in place of "glb") are written first, whatever the exit status
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (const char* args_file = std::getenv("FAKE_DUCTREL_ARGS")) {
        std::ofstream out(args_file, std::ios::binary | std::ios::trunc);
        for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    }
    const std::string noise(256 * 1024, 'x');
    std::fwrite(noise.data(), 1, noise.size(), stdout);
    std::fflush(stdout);
    if (std::getenv("FAKE_DUCTREL_INDEX") && argc > 2) {
        const std::string out = argv[2];
        std::ofstream(out, std::ios::binary) << "glTF";
        std::ofstream(out.substr(0, out.size() - 3) + "index.json", std::ios::binary) << "{}";
    }
    if (const char* text = std::getenv("FAKE_DUCTREL_STDERR")) std::fputs(text, stderr);
    if (const char* sig = std::getenv("FAKE_DUCTREL_SIGNAL")) std::raise(std::atoi(sig));
    const char* exit_text = std::getenv("FAKE_DUCTREL_EXIT");
    const int code = exit_text ? std::atoi(exit_text) : 0;
    if (code == 0 && argc > 2) {
        std::ofstream glb(argv[2], std::ios::binary);
        glb << "glTF";
    }
    return code;
}
