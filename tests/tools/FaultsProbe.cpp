// A program over the host whose first host call is an operation, not the session: it asks
// for the session three times and prints what each call gave, then the operation's count.
// The tests run it with VLX_FAULTS set, to see the plans act from the first operation on.
#include <cstdio>

#include "HostControl.h"

int main() {
  for (int i = 0; i < 3; ++i) {
    CATSession* session = nullptr;
    const HRESULT result = GetPtrSession(session);
    std::printf("%s\n", FAILED(result) ? "fail" : session ? "session" : "null");
  }
  std::printf("%ld calls\n", vlx::host::CallCount("GetPtrSession"));
  return 0;
}
