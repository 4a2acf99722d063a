// ductrel's entry: a plain main over the UTF-8 arguments the system hands us.
#include <csignal>

#include "driver.h"

int main(int argc, char** argv) {
    // A reader that stops reading the progress lines must not kill the conversion half way:
    // the lines are lost, the files are still written.
    std::signal(SIGPIPE, SIG_IGN);
    return velmora::run_main(argc, argv);
}
