#include "diag/diag_main.hpp"

int main(int argc, char** argv) { return morvex::diag_main(argc, argv); }
