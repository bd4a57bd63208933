// list_children FILE: opens the document in the interactive session (which makes it the
// current editor's) and prints its top-level product's children.
//
// The program is the host here: it ends the session it opened before it returns, as the
// host does when it quits, so that whatever is still live at exit is what the command
// leaked (what the host's trace counts, and a sweep reports).
#include <cstdio>

#include "ChildrenCommand.h"
#include "HostControl.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXErrorKernel.h"

namespace {

struct SessionEnd {
  SessionEnd() = default;
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;
  ~SessionEnd() {
    vlx::host::CurrentSession().Clear();
    vlx::runtime::KernelClear();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: list_children FILE\n");
    return 2;
  }
  const SessionEnd end;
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
