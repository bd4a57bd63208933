// vlxdoc: the command-line program over VLXCommonDocument (see Tool.h).
#include <iostream>

#include "HostSession.h"
#include "PlotLoader.h"
#include "Tool.h"

int main(int argc, char** argv) {
  // The host's session starts before anything runs: plans of VLX_FAULTS that are refused
  // end the program here, with their message and exit status 2.
  vlx::host::CurrentSession();
  const int code = vlxdoc::Run(argc, argv, std::cout, std::cerr);
  // Cairo's and fontconfig's process-wide font caches (when a command drew) go before the
  // process does, so that a leak checker sees only what the program left. Not in the command itself: a process
  // that runs commands in-process (the tests) draws again after it.
  vlxdoc::ReleasePlotCaches();
  return code;
}
