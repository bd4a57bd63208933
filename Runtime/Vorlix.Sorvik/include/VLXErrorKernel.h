// The maker's error kernel.
//
// Every record made here stands in the kernel's journal until it is withdrawn or,
// the journal being bounded, pushed out by newer records (oldest first). The journal
// holds a reference of each standing record.
//
// Threading: the kernel, its records and their handles belong to the host's thread.
// Nothing here locks; reference counts and the journal are plain values, so every call
// (making, releasing or withdrawing a record, reading the journal or a message) must
// come from that one thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "CVlxError.h"

[[nodiscard]] VORLIX_ERROR VLXErrorKernelAdd0(const CVlxString& key, const char* file, int line,
                                              const CVlxError::enumVlxErrorSeverity& severity);
[[nodiscard]] VORLIX_ERROR VLXErrorKernelAdd1(const CVlxString& key, const char* file, int line,
                                              const CVlxError::enumVlxErrorSeverity& severity,
                                              const CVlxString& parameter1);
[[nodiscard]] VORLIX_ERROR VLXErrorKernelAdd2(const CVlxString& key, const char* file, int line,
                                              const CVlxError::enumVlxErrorSeverity& severity,
                                              const CVlxString& parameter1, const CVlxString& parameter2);

// Marks the record silent (it stays in the caller's handle and in the journal).
void VLXErrorKernelSient(const VORLIX_ERROR& record, const bool& silent);
// Withdraws the record, and every record made before it, from the journal.
void VLXErrorKernelRemoveErrorAndAllPreceding(const VORLIX_ERROR& record);

namespace vlx::runtime {

// The records standing in the kernel, oldest first.
[[nodiscard]] std::vector<VORLIX_ERROR> KernelRecords();
// Withdraws every standing record.
void KernelClear();
// How many records the journal keeps at most (at least 1); the default is 4096.
void SetKernelCapacity(std::size_t capacity);
[[nodiscard]] std::size_t KernelCapacity();

// The record as readable English text, e.g. "Null pointer: pDocument".
[[nodiscard]] std::string Message(const CVlxError& record);

}  // namespace vlx::runtime
