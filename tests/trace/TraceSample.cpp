// Writes a trace that holds every kind of line, for the schema check (check_traces.py):
// a call that succeeds, one that fails with its record, an operation outside any call,
// and more calls than its limit, so that the truncated line follows.
#include <cstdio>
#include <string>

#include "CATDocumentServices.h"
#include "HostControl.h"
#include "VLXCommonDocumentAccess.h"
#include "VLXTrace.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: trace_sample FILE\n");
    return 2;
  }
  std::string error;
  if (!vlx::seam::trace::Start(argv[1], "CATDocumentServices::New@1:fail", error, {.lines = 4})) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  vlx::seam::PlanFault("CATDocumentServices::New", {.fault = vlx::seam::Fault::Fail, .nthCall = 1});
  CATBaseUnknown_var document;
  (void)VLXDocumentNew(u"Product", document);  // the planned failure: no document, no record
  (void)VLXDocumentOpen(u"no-such-document.json", document, false);  // a record
  CATDocument* plain = nullptr;
  (void)CATDocumentServices::New("Part", plain);  // outside any call
  for (int i = 0; i < 3; ++i) (void)VLXDocumentSaveAll();  // past the limit of lines
  vlx::seam::ClearFaults();
  vlx::host::CurrentSession().Clear();
  vlx::seam::trace::Finish();
  return 0;
}
