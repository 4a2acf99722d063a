// A child program for the child-process tests. The first argument that does not start with
// "--" names a script file of actions, one per line; every argument is only recorded. Beside the
// script it writes
// "<script>.argv" (its arguments, one per line) and "<script>.pid" (its process id).
//
// Actions ("\n", "\r", "\\" and "\xNN" escapes are decoded in TEXT):
//   out TEXT        write TEXT to standard output
//   err TEXT        write TEXT to standard error
//   errbulk N       write N bytes of 'e' to standard error
//   sleep MS        sleep MS milliseconds
//   waitfor PATH    sleep until PATH exists
//   grandchild PIDFILE MS TEXT   fork a grandchild (same group) that writes its id to PIDFILE,
//                   sleeps MS milliseconds, writes TEXT to standard output and exits
//   closeout        close standard output
//   touch PATH      create PATH with a few bytes
//   fds             write the numbers of its open descriptors above 2, one per line
//   signal N        raise signal N
//   exit N          exit with code N (the default at the end is 0)
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == 'n') {
            out += '\n';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 'x' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

void write_fd(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        const ssize_t n = ::write(fd, s.data() + off, s.size() - off);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

void sleep_ms(long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int main(int argc, char** argv) {
    int script_arg = 1;
    while (script_arg < argc && std::string(argv[script_arg]).rfind("--", 0) == 0) ++script_arg;
    if (script_arg >= argc) return 90;
    const std::string script = argv[script_arg];
    {
        std::ofstream a(script + ".argv");
        for (int i = 1; i < argc; ++i) a << argv[i] << '\n';
        std::ofstream(script + ".pid") << ::getpid() << '\n';
    }
    std::stringstream in;
    in << std::ifstream(script).rdbuf();
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string op;
        words >> op;
        std::string rest;
        std::getline(words, rest);
        if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        if (op == "out") {
            write_fd(1, decode(rest));
        } else if (op == "err") {
            write_fd(2, decode(rest));
        } else if (op == "errbulk") {
            write_fd(2, std::string(std::stoul(rest), 'e'));
        } else if (op == "sleep") {
            sleep_ms(std::stol(rest));
        } else if (op == "waitfor") {
            struct stat st;
            while (::stat(rest.c_str(), &st) != 0) sleep_ms(5);
        } else if (op == "grandchild") {
            std::istringstream g(rest);
            std::string pidfile, text;
            long ms = 0;
            g >> pidfile >> ms;
            std::getline(g, text);
            if (!text.empty() && text.front() == ' ') text.erase(0, 1);
            const pid_t pid = ::fork();
            if (pid == 0) {
                {
                    std::ofstream tmp(pidfile + ".tmp");
                    tmp << ::getpid() << '\n';
                }
                std::rename((pidfile + ".tmp").c_str(), pidfile.c_str());
                sleep_ms(ms);
                write_fd(1, decode(text));
                std::_Exit(0);
            }
        } else if (op == "fds") {
            DIR* d = ::opendir("/proc/self/fd");
            while (dirent* e = ::readdir(d)) {
                const int fd = std::atoi(e->d_name);
                if (fd > 2 && fd != ::dirfd(d)) write_fd(1, std::to_string(fd) + "\n");
            }
            ::closedir(d);
        } else if (op == "touch") {
            std::ofstream(rest) << "partial";
        } else if (op == "closeout") {
            ::close(1);
        } else if (op == "signal") {
            ::raise(std::stoi(rest));
        } else if (op == "exit") {
            return std::stoi(rest);
        }
    }
    return 0;
}
