// What the frame makes of a host raise inside a body: a host error becomes the converted
// record, anything else "VLXCatchUnknownError"; no raise ever leaves the frame.
#include <gmock/gmock.h>

#include <functional>

#include "CATILinkableObject.h"
#include "CATIProduct.h"
#include "ObjectCore.h"
#include "LeakCheckedTest.h"
#include "RecordMatchers.h"
#include "VLXCommonDocumentFrame.h"

namespace vlx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

// Runs bodies that raise, or that use an empty handle, inside a frame and checks the record that
// comes back. RunBody passes a body to frame::Run and returns the result with the line it gave as
// the catch line. The tests clear the kernel's records before each run, because ExpectTheOneRecord
// counts exactly one record there afterwards. Two units are used, one flagged as kinematics,
// because that flag decides which file and line a converted host error carries.
constexpr frame::Unit kUnit{"tests/frame/FrameCatchTest.cpp", false};
constexpr frame::Unit kKinematicsUnit{"tests/frame/FrameCatchTest.cpp (kinematics)", true};
constexpr const char* kCatchText = "VLXFrameProbe";

struct Call {
  VORLIX_ERROR result;
  int catchLine;
};

// Runs body in the frame of a function of unit whose catch stands on this line.
Call RunBody(const frame::Unit& unit, const std::function<void(VORLIX_ERROR&)>& body) {
  // Both uses of __LINE__ must stay on this one source line: the first is the catch line handed to
  // the frame, the second the catchLine the tests compare it with. Wrapping the statement would
  // make the two numbers differ and fail the line checks.
  return {frame::Run(unit, kCatchText, __LINE__, [&](VORLIX_ERROR& result) { body(result); }), __LINE__};
}

class FrameCatchTest : public LeakCheckedTest {
 protected:
  // The result is the call's one record, standing in the kernel, severity 1.
  static void ExpectTheOneRecord(const Call& call, const char* file, int line) {
    // A fatal failure here leaves only this helper, before the null handle is dereferenced; the
    // calling test still goes on with its cleanup and its next row.
    ASSERT_FALSE(call.result.IsNull());
    EXPECT_EQ(call.result->File(), file);
    EXPECT_EQ(call.result->Line(), line);
    EXPECT_EQ(call.result->Severity(), CVlxError::VlxSeverityError);
    EXPECT_THAT(runtime::KernelRecords(), SizeIs(1));
    EXPECT_TRUE(StandsInKernel(call.result));
    // The frame armed a context for the body, so depth 0 shows that it was disarmed on the way out
    // through the catch.
    EXPECT_EQ(CATXHContext::Depth(), 0);
  }
};

TEST_F(FrameCatchTest, HostErrorBecomesTheConvertedRecord) {
  const struct {
    const char* name;
    const frame::Unit& unit;
    // Class name given to the raised error; the CATInternalError row shows that the conversion is
    // not tied to the exact class CATError.
    const char* className;
  } rows[] = {
      {"host error", kUnit, "CATError"},
      {"kind of host error", kUnit, "CATInternalError"},
      {"host error in the kinematics unit", kKinematicsUnit, "CATError"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    runtime::KernelClear();
    Call call;
    // The assignment stands inside the macro so that a raise leaving the frame is reported as a
    // failure of this row; call is declared outside because the macro runs its statement in a
    // scope of its own.
    EXPECT_NO_THROW(call = RunBody(row.unit, [&](VORLIX_ERROR&) {
                      CATRaise(host::NewError("CATMfErr0042", "the part cannot be updated", row.className)->Self());
                    }));
    EXPECT_THAT(Describe(call.result), ElementsAre("VLXCAAError", "CATMfErr0042", "the part cannot be updated"));
    // A converted host error carries the unit's path and the catch line, except in the kinematics
    // unit, where the file is empty and the line is -1.
    if (row.unit.kinematics)
      ExpectTheOneRecord(call, "", -1);
    else
      ExpectTheOneRecord(call, row.unit.path, call.catchLine);
  }
}

TEST_F(FrameCatchTest, AnyOtherRaiseBecomesCatchUnknownError) {
  const struct {
    const char* name;
    std::function<void()> raise;
  } raises[] = {
      {"object that is no host error", [] { CATRaise(host::NewPlainObject()->Self()); }},
      {"raise without object", [] { CATRaise(nullptr); }},
  };
  for (const frame::Unit* unit : {&kUnit, &kKinematicsUnit}) {
    for (const auto& raise : raises) {
      SCOPED_TRACE(std::string(unit->path) + ": " + raise.name);
      runtime::KernelClear();
      Call call;
      EXPECT_NO_THROW(call = RunBody(*unit, [&](VORLIX_ERROR&) { raise.raise(); }));
      EXPECT_THAT(Describe(call.result), ElementsAre("VLXCatchUnknownError", kCatchText));
      // Unlike a converted host error, this record names the path and the catch line for the
      // kinematics unit too.
      ExpectTheOneRecord(call, unit->path, call.catchLine);
    }
  }
}

// The kind test that tells a host error from anything else may itself fail or raise.
TEST_F(FrameCatchTest, FaultOfTheKindTestStillGivesARecord) {
  for (host::Fault fault : {host::Fault::Fail, host::Fault::Null, host::Fault::RaiseHostError,
                            host::Fault::RaiseOther, host::Fault::RaiseNothing}) {
    SCOPED_TRACE(static_cast<int>(fault));
    runtime::KernelClear();
    host::Ref<host::HostError> error = host::NewError("CATMfErr0042", "the part cannot be updated");
    // The fault has to be planned before the body runs, since the kind test is called while the
    // frame handles the raise.
    host::PlanFault("CATBaseUnknown::IsAKindOf", {fault, 0, error->Self()});
    Call call;
    EXPECT_NO_THROW(call = RunBody(kUnit, [&](VORLIX_ERROR&) { CATRaise(error->Self()); }));
    EXPECT_THAT(Describe(call.result), ElementsAre("VLXCatchUnknownError", kCatchText));
    ExpectTheOneRecord(call, kUnit.path, call.catchLine);
    // Shows that the planned fault was really met; if the frame never asked for the kind, the
    // checks above would prove nothing about a failing kind test.
    EXPECT_GE(host::CallCount("CATBaseUnknown::IsAKindOf"), 1);
    // Ends the plan so that it does not reach into the next round or a later test.
    host::ClearFaults();
  }
}

// A host error whose reading raises: its identifier or its message cannot be had.
class UnreadableError final : public host::HostObject<CATError> {
 public:
  // Chooses which of the two readers raises; the other one still answers normally.
  enum class Raising { Id, Message };
  UnreadableError(Raising raising, bool raisesAnError)
      : HostObject("CATError", {"CATError", "CATBaseUnknown"}), raising_(raising), raisesAnError_(raisesAnError) {}

  const char* GetId() const override {
    if (raising_ == Raising::Id) Raise();
    return "CATMfErr0042";
  }
  CATUnicodeString GetNLSMessage() const override {
    if (raising_ == Raising::Message) Raise();
    return CATUnicodeString("the part cannot be updated");
  }

 private:
  // Does not return: with raisesAnError_ set the first CATRaise leaves the function, otherwise the
  // second one raises without an object.
  void Raise() const {
    if (raisesAnError_) CATRaise(host::NewError("CATMfErr0043", "the message is lost")->Self());
    CATRaise(nullptr);
  }

  Raising raising_;
  bool raisesAnError_;
};

// Converting the caught error raises again: the frame still gives a record, as for an
// object that is no error, and nothing leaves it.
TEST_F(FrameCatchTest, RaiseWhileConvertingTheCaughtErrorGivesCatchUnknownError) {
  const struct {
    const char* name;
    UnreadableError::Raising raising;
    bool raisesAnError;
  } rows[] = {
      {"identifier raises a host error", UnreadableError::Raising::Id, true},
      {"identifier raises nothing", UnreadableError::Raising::Id, false},
      {"message raises a host error", UnreadableError::Raising::Message, true},
      {"message raises nothing", UnreadableError::Raising::Message, false},
  };
  for (const frame::Unit* unit : {&kUnit, &kKinematicsUnit}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(unit->path) + ": " + row.name);
      runtime::KernelClear();
      const host::Ref<UnreadableError> error = host::Make<UnreadableError>(row.raising, row.raisesAnError);
      Call call;
      EXPECT_NO_THROW(call = RunBody(*unit, [&](VORLIX_ERROR&) { CATRaise(error->Self()); }));
      EXPECT_THAT(Describe(call.result), ElementsAre("VLXCatchUnknownError", kCatchText));
      // The place is the unit's path and the catch line for both units, which tells this fallback
      // record from a half-made conversion with its -1 in the kinematics unit.
      ExpectTheOneRecord(call, unit->path, call.catchLine);
    }
  }
}

TEST_F(FrameCatchTest, UseOfAnEmptyHandleEndsTheBodyWithARecord) {
  const struct {
    const char* name;
    std::function<void()> use;
  } uses[] = {
      {"empty handle", [] { (void)CATBaseUnknown_var()->IsA(); }},
      {"empty typed handle", [] { (void)CATILinkableObject_var()->GetDocument(); }},
      {"cast to an absent interface",
       [] { (void)CATIProduct_var(host::NewPlainObject().Handle())->GetPartNumber(); }},
  };
  for (const auto& u : uses) {
    SCOPED_TRACE(u.name);
    runtime::KernelClear();
    // Stays false only if the raise ends the body at the use, before the statement that follows
    // it.
    bool reached = false;
    Call call;
    EXPECT_NO_THROW(call = RunBody(kUnit, [&](VORLIX_ERROR&) {
                      u.use();
                      reached = true;
                    }));
    EXPECT_FALSE(reached) << "the body ends at the use";
    // Fatal because the two lines below index the description; its third text is left unchecked.
    ASSERT_THAT(Describe(call.result), SizeIs(3));
    EXPECT_EQ(Describe(call.result)[0], "VLXCAAError");
    EXPECT_EQ(Describe(call.result)[1], "ErrorNullVar");
    ExpectTheOneRecord(call, kUnit.path, call.catchLine);
  }
}

}  // namespace
}  // namespace vlx::test
