/*
 * Keeps a bounded journal of error records for the process and turns a record into message text.
 * The VLXErrorKernelAdd functions all go through Add, which numbers a record, stores it in the
 * journal and returns a handle to the same record. Records are counted by reference and delete
 * themselves on the last Release. The journal, its numbering and the live count are plain shared
 * state without a lock.
 */
#include "VLXErrorKernel.h"

#include <fmt/args.h>
#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <deque>

#include "VLXKeys.h"

namespace {

// Counts records constructed and not yet destroyed, whether or not the journal still holds them.
long gLiveRecords = 0;

struct Journal {
  std::deque<VORLIX_ERROR> records;  // oldest first; sequence numbers increase
  // Kept at 1 or more by SetKernelCapacity; with 0, Add would call pop_front on an empty deque.
  std::size_t capacity = 4096;
  // KernelClear leaves this alone, so numbers stay unique and a record from before a clear still
  // compares as older.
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
  // Room is made before the push, so the size stays within capacity: at 4096 of 4096 the oldest
  // record goes and the new one takes its place.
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
  // Nothing may touch the object after this, as the last release destroys it.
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

// Goes by sequence number instead of searching for the record, so it also works for one that has
// left the journal. With 3, 4 and 5 kept, record 4 removes 3 and 4, while record 2 removes
// nothing.
void VLXErrorKernelRemoveErrorAndAllPreceding(const VORLIX_ERROR& record) {
  if (!record) return;
  auto& records = TheJournal().records;
  const std::uint64_t last = record->Sequence();
  while (!records.empty() && records.front()->Sequence() <= last) records.pop_front();
}

namespace vlx::runtime {

// Returns a copy of the handles, oldest first, which later additions or a clear do not change.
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

// The message of the key's catalogue entry with the parameters filled in; a key that
// the catalogue lacks reads as the key and its parameters.
std::string Message(const CVlxError& record) {
  const std::string key = record.Key().ToString().Str();
  std::vector<std::string> parameters;
  for (const CVlxString& p : record.Parameters()) parameters.push_back(p.ToString().Str());

  const key::Entry* entry = key::Find(key);
  if (!entry) {
    std::string text = key;
    for (const std::string& p : parameters) text += " " + p;
    return text;
  }
  // Missing parameters become empty strings, up to two, because vformat throws when a message
  // names an argument that was not given. Parameters beyond two are kept.
  parameters.resize(std::max<std::size_t>(parameters.size(), 2));
  fmt::dynamic_format_arg_store<fmt::format_context> args;
  for (const std::string& p : parameters) args.push_back(p);
  return fmt::vformat(fmt::string_view(entry->message.data(), entry->message.size()), args);
}

}  // namespace vlx::runtime
