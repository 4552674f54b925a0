// tolseal's help, version and licence texts.
#pragma once

void print_help();
void print_version();
void print_seal_licence();
