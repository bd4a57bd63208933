// A copy of examples/consumer's list_children that leaks: it keeps a reference of the
// top-level product that it never releases (a handle made on the heap and forgotten), so
// that when the host ends its session at exit the product is still live.
#include <cstdio>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "ChildrenCommand.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXCommonDocumentStructure.h"
#include "VLXErrorKernel.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: leaky_list_children FILE\n");
    return 2;
  }
  std::vector<ChildLine> children;
  VORLIX_ERROR result = VLXOpenInSession(CVlxString(argv[1]));
  CATBaseUnknown_var top;
  if (result.IsNull()) result = VLXGetTopLevelProductFromCurrentEditor(top);
  if (result.IsNull()) {
    const auto* forgotten = new CATBaseUnknown_var(top);  // the mistake: a reference nobody releases
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(forgotten);  // the host's live totals report this leak, not the leak checker
#else
    (void)forgotten;
#endif
    result = ListTopLevelChildren(children);
  }
  if (!result.IsNull()) {
    std::fprintf(stderr, "leaky_list_children: %s\n", vlx::runtime::Message(*result).c_str());
    return 1;
  }
  std::fputs(FormatChildren(children).c_str(), stdout);
  return 0;
}
