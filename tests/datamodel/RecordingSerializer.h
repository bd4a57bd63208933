// A serializer that records each call it gets, one line each ("Enter Records",
// "WriteVersion 76959359 1 DUserData", "Write Name=first"). Reading calls are passed
// on to another serializer, whose answers are recorded too; without one, reading
// answers as from an empty scope.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "VorlixSerializer.h"

namespace vlx::test {

// Turns a run of serializer calls into lines that a test can compare as a list, in call order.
// With a source attached, Enter, Leave, EnterElement and EndArray move that source along, so its
// position follows the recorded one and later reads are answered from the right scope. Writing
// calls leave a line and go no further. The source is not owned and must outlive the recorder.
class RecordingSerializer final : public Vorlix::IO::ISerializer {
 public:
  explicit RecordingSerializer(Vorlix::IO::ISerializer* source = nullptr) : source_(source) {}

  std::vector<std::string> calls;

  bool HasKey(const char* key) override {
    // The source is asked first because the line holds its answer; if it throws, no line is left.
    const bool has = source_ && source_->HasKey(key);
    calls.push_back(fmt::format("HasKey {}={}", key, has));
    return has;
  }
  void EnterElement(std::uint32_t index) override {
    // Recorded before it is passed on, so an element the source refuses still shows up as the last
    // line.
    calls.push_back(fmt::format("EnterElement {}", index));
    if (source_) source_->EnterElement(index);
  }
  void Enter(const char* key) override {
    calls.push_back(fmt::format("Enter {}", key));
    if (source_) source_->Enter(key);
  }
  void Leave() override {
    calls.push_back("Leave");
    if (source_) source_->Leave();
  }
  std::uint32_t BeginReadArray(const char* key) override {
    // Without a source the count is 0, so a caller that loops over the elements enters none.
    const std::uint32_t count = source_ ? source_->BeginReadArray(key) : 0;
    calls.push_back(fmt::format("BeginReadArray {}={}", key, count));
    return count;
  }
  void BeginWriteArray(std::uint32_t count, const char* key) override {
    calls.push_back(fmt::format("BeginWriteArray {} {}", count, key));
  }
  void EndArray() override {
    calls.push_back("EndArray");
    if (source_) source_->EndArray();
  }
  void WriteVersion(std::uint32_t typeId, int version, const char* className) override {
    calls.push_back(fmt::format("WriteVersion {} {} {}", typeId, version, className));
  }
  int ReadVersion(std::uint32_t typeId) override {
    const int version = source_ ? source_->ReadVersion(typeId) : 0;
    calls.push_back(fmt::format("ReadVersion {}={}", typeId, version));
    return version;
  }

 protected:
  void ReadText(Vorlix::String& value, const char* key) override {
    if (source_) source_->Read(value, key);
    // With no source the value stays as the caller passed it, and that is what the line shows.
    calls.push_back(fmt::format("Read {}={}", key, value.Str()));
  }
  void WriteText(const Vorlix::String& value, const char* key) override {
    calls.push_back(fmt::format("Write {}={}", key, value.Str()));
  }
  void ReadNumber(std::int64_t& value, const char* key) override {
    if (source_) source_->Read(value, key);
    calls.push_back(fmt::format("Read {}={}", key, value));
  }
  void WriteNumber(std::int64_t value, const char* key) override {
    calls.push_back(fmt::format("Write {}={}", key, value));
  }

 private:
  Vorlix::IO::ISerializer* source_;
};

}  // namespace vlx::test
