// tolcut's help and version texts (the licence is shared by the three programs).
#pragma once

void print_help();
void print_version();
