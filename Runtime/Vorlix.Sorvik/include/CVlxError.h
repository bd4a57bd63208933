// The maker's reference-counted error record and its handle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CVlxString.h"
#include "SmartAttributPtr.h"

// Carries one error's key, source position, severity and parameters, which have no setters; only
// the silent flag has one. Handles share the record by pointer: SmartAttributPtr calls AddRef when
// it takes a reference and Release when it drops one.
class CVlxError {
 public:
  enum enumVlxErrorSeverity { VlxSeverityWarning = 0, VlxSeverityError = 1 };

  CVlxError(CVlxString key, std::string file, int line, enumVlxErrorSeverity severity,
            std::vector<CVlxString> parameters, std::uint64_t sequence);
  CVlxError(const CVlxError&) = delete;
  CVlxError& operator=(const CVlxError&) = delete;

  virtual void AddRef() noexcept;
  virtual void Release() noexcept;
  virtual CVlxString GetKey() const { return key_; }

  // The reference is good only while the record lives; GetKey returns a copy that outlasts it.
  const CVlxString& Key() const noexcept { return key_; }
  const std::string& File() const noexcept { return file_; }
  int Line() const noexcept { return line_; }
  enumVlxErrorSeverity Severity() const noexcept { return severity_; }
  const std::vector<CVlxString>& Parameters() const noexcept { return parameters_; }
  bool IsSilent() const noexcept { return silent_; }
  void SetSilent(bool silent) noexcept { silent_ = silent; }
  // Order of creation: a later record has a larger number.
  std::uint64_t Sequence() const noexcept { return sequence_; }
  unsigned RefCount() const noexcept { return refs_; }

  // Records alive now.
  static long LiveCount() noexcept;

 protected:
  // Protected, so outside code can neither delete a record still referenced by handles nor create
  // one on the stack.
  virtual ~CVlxError();

 private:
  CVlxString key_;
  std::string file_;
  int line_;
  enumVlxErrorSeverity severity_;
  std::vector<CVlxString> parameters_;
  std::uint64_t sequence_;
  bool silent_ = false;
  // Starts at 0 because the handle adds its own reference: wrapping a new record makes it 1.
  unsigned refs_ = 0;
};

using VORLIX_ERROR = SmartAttributPtr<CVlxError>;
