// A deliberately careless copy of examples/consumer's list_children, for the sweep to
// catch: it ignores the result of VLXGetTopLevelProductFromCurrentEditor and uses the
// product it got, which is null when the call failed (the host raises its null-handle
// error, which nothing catches: the program aborts).
#include <cstdio>

#include "ChildrenCommand.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXErrorKernel.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: careless_list_children FILE\n");
    return 2;
  }
  VORLIX_ERROR result = VLXOpenInSession(CVlxString(argv[1]));
  if (!result.IsNull()) {
    std::fprintf(stderr, "careless_list_children: %s\n", vlx::runtime::Message(*result).c_str());
    return 1;
  }
  CATBaseUnknown_var top;
  (void)VLXGetTopLevelProductFromCurrentEditor(top);  // the mistake: its result is not looked at
  std::printf("top product: a %s\n", top->IsA());
  std::vector<ChildLine> children;
  result = ListTopLevelChildren(children);
  if (!result.IsNull()) {
    std::fprintf(stderr, "careless_list_children: %s\n", vlx::runtime::Message(*result).c_str());
    return 1;
  }
  std::fputs(FormatChildren(children).c_str(), stdout);
  return 0;
}
