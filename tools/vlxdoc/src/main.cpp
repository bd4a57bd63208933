// vlxdoc: the command-line program over VLXCommonDocument (see Tool.h).
#include <iostream>

#include "Tool.h"

int main(int argc, char** argv) { return vlxdoc::Run(argc, argv, std::cout, std::cerr); }
