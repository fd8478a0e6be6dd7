// tideprod: the production-line test of Tidewarden boards.
#include "startup.h"

int main(int argc, char** argv) { return ProdMain(argc, argv); }
