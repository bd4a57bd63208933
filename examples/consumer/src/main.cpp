// list_children FILE: opens the document in the interactive session (which makes it the
// current editor's) and prints its top-level product's children.
#include <cstdio>

#include "ChildrenCommand.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXErrorKernel.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: list_children FILE\n");
    return 2;
  }
  std::vector<ChildLine> children;
  VORLIX_ERROR result = VLXOpenInSession(CVlxString(argv[1]));
  if (result.IsNull()) result = ListTopLevelChildren(children);
  if (!result.IsNull()) {
    std::fprintf(stderr, "list_children: %s\n", vlx::runtime::Message(*result).c_str());
    return 1;
  }
  std::fputs(FormatChildren(children).c_str(), stdout);
  return 0;
}
