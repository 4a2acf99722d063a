// moxilyn: the Quenwick 3D desktop viewer.
#include "velmora/viewer.h"

int main(int argc, char** argv) {
    velmora::run_viewer(argc, argv);
}
