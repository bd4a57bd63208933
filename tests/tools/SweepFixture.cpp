// A program that behaves, under the sweep, as a plug-in's program on the host would, with
// each way a run can end at a known plan: it writes the host's trace (VLX_TRACE) of three
// made-up operations, Fixture::Open (twice), Fixture::Read and Fixture::Close, and acts on
// the one plan of VLX_FAULTS ("OPERATION@N:KIND"):
//   Fixture::Open@2:null           uses the null it got: aborts (crashed)
//   Fixture::Read@1:<any kind>     reports the failure and exits 1 (failed cleanly)
//   Fixture::Close@1:fail          exits 0 with a host object live (leaked)
//   Fixture::Close@1:raise-other   never ends (hung)
//   Fixture::Close@1:null          exits 0 through _exit, with no exit line
//   anything else                  exits 0 (passed)
// Options: --no-trace (never reaches the host: writes no trace), --fail (exits 1 with
// nothing planned), --steps N (N calls of Fixture::Step more), --print N (N lines of
// output first, each "line K").
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

std::FILE* gTrace = nullptr;
std::map<std::string, int> gCounts;
std::string gPlanned;  // "OPERATION@N"
std::string gKind;

// Writes the call line of one exported call that reached the operation; true when the
// plan hit this call.
bool Call(const char* function, const std::string& operation) {
  const int count = ++gCounts[operation];
  const bool hit = gPlanned == operation + "@" + std::to_string(count);
  const std::string outcome = hit ? gKind : "proceed";
  if (gTrace) {
    std::fprintf(gTrace,
                 "{\"kind\":\"call\",\"seq\":%d,\"function\":\"%s\",\"arguments\":[],\"result\":\"%s\","
                 "\"record\":null,\"operations\":[{\"operation\":\"%s\",\"serial\":7,\"count\":%d,"
                 "\"outcome\":\"%s\",\"arguments\":[]}]}\n",
                 count, function, hit ? "VLXCAAError" : "S_OK", operation.c_str(), count, outcome.c_str());
    std::fflush(gTrace);
  }
  return hit;
}

void Exit(int liveObjects, int status) {
  if (gTrace) {
    std::fprintf(gTrace, "{\"kind\":\"exit\",\"liveObjects\":%d,\"liveReferences\":%d}\n", liveObjects, liveObjects);
    std::fclose(gTrace);
  }
  std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  bool trace = true;
  bool fail = false;
  int steps = 0;
  int printed = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-trace") == 0) trace = false;
    if (std::strcmp(argv[i], "--fail") == 0) fail = true;
    if (std::strcmp(argv[i], "--steps") == 0 && i + 1 < argc) steps = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--print") == 0 && i + 1 < argc) printed = std::atoi(argv[++i]);
  }
  if (const char* faults = std::getenv("VLX_FAULTS")) {
    const std::string plan = faults;
    const std::size_t colon = plan.rfind(':');
    gPlanned = plan.substr(0, colon);
    gKind = colon == std::string::npos ? "fail" : plan.substr(colon + 1);
  }
  if (const char* path = std::getenv("VLX_TRACE"); path && trace) {
    gTrace = std::fopen(path, "w");
    if (!gTrace) return 2;
    std::fprintf(gTrace, "{\"kind\":\"start\",\"version\":1,\"pid\":%d,\"faults\":null}\n", static_cast<int>(getpid()));
  }
  for (int i = 1; i <= printed; ++i) std::printf("line %d\n", i);
  std::fflush(stdout);
  Call("VLXDocumentOpen", "Fixture::Open");
  if (Call("VLXDocumentOpen", "Fixture::Open") && gKind == "null") std::abort();
  if (Call("VLXGetChildrenProduct", "Fixture::Read")) {
    std::fprintf(stderr, "fixture: VLXGetChildrenProduct failed\n");
    Exit(0, 1);
  }
  for (int i = 0; i < steps; ++i) Call("VLXProductPartNumber", "Fixture::Step");
  if (Call("VLXDocumentClose", "Fixture::Close")) {
    if (gKind == "fail") Exit(1, 0);
    if (gKind == "raise-other")
      for (;;) pause();
    if (gKind == "null") _exit(0);
  }
  Exit(0, fail ? 1 : 0);
}
