// The licence notice that all three programs print with -L.
#pragma once

// Prints the 54 lines of the licence on standard output.
void print_licence();
