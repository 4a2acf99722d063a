// moxilyn: the Quenwick 3D desktop viewer.
#include "moxilyn/viewer.h"

int main(int argc, char** argv) {
    moxilyn::app::run_viewer(argc, argv);
}
