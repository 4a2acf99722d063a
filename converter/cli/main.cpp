// ductrel's entry: a plain main over the UTF-8 arguments the system hands us.
#include "driver.h"

int main(int argc, char** argv) { return velmora::run_main(argc, argv); }
