// tidediag: the customer diagnostic utility for Tidewarden boards.
#include "startup.h"

int main(int argc, char** argv) { return DiagMain(argc, argv); }
