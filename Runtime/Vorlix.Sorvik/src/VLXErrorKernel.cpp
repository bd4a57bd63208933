#include "VLXErrorKernel.h"

#include <fmt/args.h>
#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <deque>
#include <string_view>
#include <unordered_map>

namespace {

long gLiveRecords = 0;

struct Journal {
  std::deque<VORLIX_ERROR> records;  // oldest first; sequence numbers increase
  std::size_t capacity = 4096;
  std::uint64_t nextSequence = 1;
};

Journal& TheJournal() {
  static auto* journal = new Journal();  // outlives every handle, also at exit
  return *journal;
}

VORLIX_ERROR Add(const CVlxString& key, const char* file, int line, CVlxError::enumVlxErrorSeverity severity,
                 std::vector<CVlxString> parameters) {
  Journal& journal = TheJournal();
  VORLIX_ERROR record(new CVlxError(key, file ? file : "", line, severity, std::move(parameters),
                                    journal.nextSequence++));
  if (journal.records.size() >= journal.capacity) journal.records.pop_front();
  journal.records.push_back(record);
  return record;
}

}  // namespace

CVlxError::CVlxError(CVlxString key, std::string file, int line, enumVlxErrorSeverity severity,
                     std::vector<CVlxString> parameters, std::uint64_t sequence)
    : key_(std::move(key)),
      file_(std::move(file)),
      line_(line),
      severity_(severity),
      parameters_(std::move(parameters)),
      sequence_(sequence) {
  ++gLiveRecords;
}

CVlxError::~CVlxError() { --gLiveRecords; }

void CVlxError::AddRef() noexcept { ++refs_; }

void CVlxError::Release() noexcept {
  assert(refs_ > 0 && "a record released more often than referenced");
  if (--refs_ == 0) delete this;
}

long CVlxError::LiveCount() noexcept { return gLiveRecords; }

VORLIX_ERROR VLXErrorKernelAdd0(const CVlxString& key, const char* file, int line,
                                const CVlxError::enumVlxErrorSeverity& severity) {
  return Add(key, file, line, severity, {});
}

VORLIX_ERROR VLXErrorKernelAdd1(const CVlxString& key, const char* file, int line,
                                const CVlxError::enumVlxErrorSeverity& severity, const CVlxString& parameter1) {
  return Add(key, file, line, severity, {parameter1});
}

VORLIX_ERROR VLXErrorKernelAdd2(const CVlxString& key, const char* file, int line,
                                const CVlxError::enumVlxErrorSeverity& severity, const CVlxString& parameter1,
                                const CVlxString& parameter2) {
  return Add(key, file, line, severity, {parameter1, parameter2});
}

void VLXErrorKernelSient(const VORLIX_ERROR& record, const bool& silent) {
  if (record) record->SetSilent(silent);
}

void VLXErrorKernelRemoveErrorAndAllPreceding(const VORLIX_ERROR& record) {
  if (!record) return;
  auto& records = TheJournal().records;
  const std::uint64_t last = record->Sequence();
  while (!records.empty() && records.front()->Sequence() <= last) records.pop_front();
}

namespace vlx::runtime {

std::vector<VORLIX_ERROR> KernelRecords() {
  const auto& records = TheJournal().records;
  return {records.begin(), records.end()};
}

void KernelClear() { TheJournal().records.clear(); }

void SetKernelCapacity(std::size_t capacity) {
  Journal& journal = TheJournal();
  journal.capacity = std::max<std::size_t>(capacity, 1);
  while (journal.records.size() > journal.capacity) journal.records.pop_front();
}

std::size_t KernelCapacity() { return TheJournal().capacity; }

std::string Message(const CVlxError& record) {
  // {0} and {1} stand for the record's parameters.
  static const std::unordered_map<std::string_view, std::string_view> catalogue = {
      {"VLXNULLPointer", "Null pointer: {0} is empty"},
      {"VLXQueryInterfaceFailed", "Interface query failed: {0} does not answer {1}"},
      {"VLXCatchUnknownError", "Unknown error caught in {0}"},
      {"VLXInvalidFileInput", "The file {0} can be read and written but is no document"},
      {"VLXCAACreateContainerFailed", "The container {0} could not be created"},
      {"VLXCAARetrieveContainerFailed", "The document holds no container {0}"},
      {"VLXCAARetrieveDocument", "The document could not be retrieved"},
      {"VLXCAAInputDocumentNotLoaded", "The document of {0} is not loaded"},
      {"VLXCAARetrieveProduct", "The product could not be retrieved"},
      {"VLXDocumentNotOfType", "The document is not of type {0}"},
      {"VLXEmptyList", "The list is empty"},
      {"VLXCAADocumentIsAClipBoardContainer", "The document is a clipboard container"},
      {"VLXCAAError", "Host error {0}: {1}"},
      {"VLXFileOpenFailed", "Cannot open {0}: {1}"},
      {"VLXFileCloseFailed", "Cannot close {0}: {1}"},
      {"VLXStringConversionFailed", "Text conversion failed: {0}"},
      {"VLXRuntimeFaultInjected", "Fault injected into {0}"},
  };
  const std::string key = record.Key().ToString().Str();
  std::vector<std::string> parameters;
  for (const CVlxString& p : record.Parameters()) parameters.push_back(p.ToString().Str());

  const auto it = catalogue.find(key);
  if (it == catalogue.end()) {
    std::string text = key;
    for (const std::string& p : parameters) text += " " + p;
    return text;
  }
  parameters.resize(std::max<std::size_t>(parameters.size(), 2));
  fmt::dynamic_format_arg_store<fmt::format_context> args;
  for (const std::string& p : parameters) args.push_back(p);
  return fmt::vformat(it->second, args);
}

}  // namespace vlx::runtime
