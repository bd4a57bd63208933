// The body's side of the frame: checks and callees end it with one record, the error
// context lasts exactly as long as the body, outputs keep what was set, and language
// exceptions pass through with everything released.
#include <gmock/gmock.h>

#include <functional>
#include <new>
#include <vector>

#include "CATILinkableObject.h"
#include "LeakCheckedTest.h"
#include "RecordMatchers.h"
#include "VLXCommonDocumentFrame.h"
#include "VLXCommonFileAndString.h"

namespace vlx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Records made by the checks in this unit report this path as their file, and the tests compare
// against it.
constexpr frame::Unit kUnit{"tests/frame/FrameBodyTest.cpp", false};

// Taking the body as a std::function lets the tests keep bodies in tables. The line passed here is
// that of the frame; a failed check records the line where its own macro stands.
VORLIX_ERROR RunBody(const std::function<void(VORLIX_ERROR&)>& body) {
  return frame::Run(kUnit, "VLXFrameProbe", __LINE__, [&](VORLIX_ERROR& result) { body(result); });
}

// A function of this unit that fails its one check.
int gCalleeCheckLine = 0;
VORLIX_ERROR VLXFrameCallee(const CATBaseUnknown_var& ispBaseUnknownOnObject) {
  return frame::Run(kUnit, "VLXFrameCallee", __LINE__, [&](VORLIX_ERROR& result) {
    // The assignment and the check must stay on one source line, since both read __LINE__. Were
    // they split, the expected line would differ from the recorded one.
    gCalleeCheckLine = __LINE__; VLX_FAIL_IF(!ispBaseUnknownOnObject, key::NULLPointer, u"ispBaseUnknownOnObject");
  });
}

class FrameBodyTest : public LeakCheckedTest {};

TEST_F(FrameBodyTest, FailedCheckEndsTheBodyWithItsRecord) {
  // Each failing body sets this on the line of its check, just before the check ends the body.
  int line = 0;
  bool reached = false;
  const struct {
    const char* name;
    std::function<void(VORLIX_ERROR&)> body;
    // The key's name comes first, with VLX in front of it, then the parameters in the order given
    // to the check.
    std::vector<std::string> description;
    CVlxError::enumVlxErrorSeverity severity;
  } rows[] = {
      {"no parameter",
       [&](VORLIX_ERROR& result) {
         line = __LINE__; VLX_FAIL_IF(true, key::EmptyList);
         reached = true;
       },
       {"VLXEmptyList"}, CVlxError::VlxSeverityError},
      {"one parameter",
       [&](VORLIX_ERROR& result) {
         line = __LINE__; VLX_FAIL_IF(true, key::NULLPointer, u"pDocument");
         reached = true;
       },
       {"VLXNULLPointer", "pDocument"}, CVlxError::VlxSeverityError},
      {"two parameters",
       [&](VORLIX_ERROR& result) {
         line = __LINE__; VLX_FAIL_IF(true, key::QueryInterfaceFailed, u"this", u"CATILinkableObject");
         reached = true;
       },
       {"VLXQueryInterfaceFailed", "this", "CATILinkableObject"}, CVlxError::VlxSeverityError},
      {"key of severity 0",
       [&](VORLIX_ERROR& result) {
         // The macro is the same as in the other rows, yet a warning is expected: the severity
         // comes with the key, not from the place of the check.
         line = __LINE__; VLX_FAIL_IF(true, key::CAARetrieveContainerFailed, u"VLXSorvikCAA");
         reached = true;
       },
       {"VLXCAARetrieveContainerFailed", "VLXSorvikCAA"}, CVlxError::VlxSeverityWarning},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The journal outlasts a body, so it is emptied before each row; otherwise the count of one
    // record would include those of earlier rows.
    runtime::KernelClear();
    reached = false;
    const VORLIX_ERROR result = RunBody(row.body);
    EXPECT_FALSE(reached);
    EXPECT_EQ(Describe(result), row.description);
    EXPECT_EQ(result->File(), kUnit.path);
    EXPECT_EQ(result->Line(), line);
    EXPECT_EQ(result->Severity(), row.severity);
    EXPECT_THAT(runtime::KernelRecords(), SizeIs(1));
    EXPECT_EQ(result->RefCount(), 2u) << "the journal's and the result's";
  }

  runtime::KernelClear();
  // The flag is still false from the last row, so it can become true only by this body running
  // past its check.
  const VORLIX_ERROR passed = RunBody([&](VORLIX_ERROR& result) {
    VLX_FAIL_IF(false, key::EmptyList);
    reached = true;
  });
  EXPECT_TRUE(passed.IsNull());
  EXPECT_TRUE(reached);
  EXPECT_THAT(runtime::KernelRecords(), IsEmpty());
}

TEST_F(FrameBodyTest, CalleesFailureReachesTheCallerAsTheVeryRecord) {
  const struct {
    const char* name;
    std::function<VORLIX_ERROR()> callee;
    bool fails;
  } rows[] = {
      {"runtime conversion of invalid text",
       [] {
         CVlxString text;
         // The byte C0 cannot occur in valid UTF-8, so the conversion fails on the text after
         // "ab".
         return CATIAStringToVORLIXString2(CATUnicodeString("ab\xC0\xAF"), text);
       },
       true},
      {"function of the library", [] { return VLXFrameCallee(CATBaseUnknown_var()); }, true},
      {"callee that succeeds",
       [] {
         CVlxString text;
         return CATIAStringToVORLIXString2(CATUnicodeString("ab"), text);
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    runtime::KernelClear();
    bool reached = false;
    const VORLIX_ERROR outcome = RunBody([&](VORLIX_ERROR& result) {
      // A failed callee ends the body here, so the flag stays false; a null result lets it go on.
      VLX_RETURN_IF_FAILED(row.callee());
      reached = true;
    });
    EXPECT_EQ(reached, !row.fails);
    if (!row.fails) {
      EXPECT_TRUE(outcome.IsNull());
      continue;
    }
    ASSERT_FALSE(outcome.IsNull());
    // The count has to be read before the journal is copied below, because the copy holds one more
    // reference and would make it 3.
    EXPECT_EQ(outcome->RefCount(), 2u) << "the journal's and the caller's";
    const std::vector<VORLIX_ERROR> standing = runtime::KernelRecords();
    ASSERT_THAT(standing, SizeIs(1)) << "the caller adds no record";
    // The pointers are compared, so an equal record made afresh by the caller would not pass.
    EXPECT_EQ(outcome.get(), standing[0].get()) << "the callee's own record";
  }

  // The callee's key, parameters, file and line reach the caller as the callee made them.
  const VORLIX_ERROR outcome = RunBody([&](VORLIX_ERROR& result) { VLX_RETURN_IF_FAILED(VLXFrameCallee(NULL_var)); });
  EXPECT_THAT(Describe(outcome), ElementsAre("VLXNULLPointer", "ispBaseUnknownOnObject"));
  EXPECT_EQ(outcome->File(), kUnit.path);
  // The line is that of the check inside the callee, stored while it ran, not the line of the
  // macro in the caller's body.
  EXPECT_EQ(outcome->Line(), gCalleeCheckLine);
}

TEST_F(FrameBodyTest, ErrorContextIsArmedExactlyWhileTheBodyRuns) {
  // The depth is measured first and the rest is compared with it, so the test does not depend on
  // starting at zero.
  const int outside = CATXHContext::Depth();
  const struct {
    const char* name;
    std::function<void(VORLIX_ERROR&)> end;
  } endings[] = {
      {"returns", [](VORLIX_ERROR&) {}},
      {"fails a check", [](VORLIX_ERROR& result) { VLX_FAIL_IF(true, key::EmptyList); }},
      {"raises", [](VORLIX_ERROR&) { CATRaise(nullptr); }},
      {"throws a language exception", [](VORLIX_ERROR&) { throw std::bad_alloc(); }},
      {"runs another function's frame",
       [&outside](VORLIX_ERROR&) {
         // Starts at a value that no depth can have, so an inner body that did not run would show.
         int nested = -1;
         const VORLIX_ERROR inner =
             frame::Run(kUnit, "VLXInner", __LINE__, [&](VORLIX_ERROR&) { nested = CATXHContext::Depth(); });
         // With an outside depth of 0, the outer body runs at 1 and the inner one at 2, and the
         // inner frame's end brings it back to 1.
         EXPECT_EQ(nested, outside + 2);
         EXPECT_EQ(CATXHContext::Depth(), outside + 1);
       }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    int inside = -1;
    // Just the bad_alloc row is expected to leave the frame as an exception; the raise ends inside
    // it. Any other exception would escape this handler and fail the test.
    try {
      RunBody([&](VORLIX_ERROR& result) {
        inside = CATXHContext::Depth();
        ending.end(result);
      });
    } catch (const std::bad_alloc&) {
    }
    EXPECT_EQ(inside, outside + 1);
    EXPECT_EQ(CATXHContext::Depth(), outside);
  }
}

TEST_F(FrameBodyTest, LanguageExceptionPassesWithResultAndLocalsReleased) {
  host::Document* doc = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
  host::Feature* feature = doc->NewFeature("Pad.1");
  // Taken before the body makes its handle, so a handle left behind would show as one reference
  // more.
  const ULONG featureRefs = host::RefCount(feature->Self());

  EXPECT_THROW(RunBody([&](VORLIX_ERROR& result) {
                 const CATILinkableObject_var spLinkable(feature->Self());
                 const VORLIX_ERROR local = VLX_RECORD(key::NULLPointer, u"pDocument");
                 // This makes a record without ending the body. The journal therefore gets two,
                 // one also held by the local and one by the result, before the exception unwinds
                 // both holders.
                 result = VLX_RECORD(key::EmptyList);
                 throw std::bad_alloc();
               }),
               std::bad_alloc);

  EXPECT_EQ(CATXHContext::Depth(), 0);
  EXPECT_EQ(host::RefCount(feature->Self()), featureRefs) << "the local handle released";
  const std::vector<VORLIX_ERROR> standing = runtime::KernelRecords();
  ASSERT_THAT(standing, SizeIs(2));
  // Iterating by reference adds no reference of its own, so a count of 3 would mean that the local
  // or the result was not released.
  for (const VORLIX_ERROR& record : standing)
    EXPECT_EQ(record->RefCount(), 2u) << "only the journal's and this copy's: result and local released";
}

TEST_F(FrameBodyTest, OutputsKeepWhatTheBodySetBeforeTheRaise) {
  // The starting values differ from those the body sets, so an output put back to the caller's
  // value would show.
  int obCount = 9;
  CVlxString osName(u"caller's");
  bool reached = false;
  const VORLIX_ERROR result = RunBody([&](VORLIX_ERROR&) {
    obCount = 0;
    osName = u"";
    obCount = 3;
    // The raise stops the body here and comes back as a result that is not null, not as an
    // exception. The count has gone from 9 to 0 to 3 by then and stays at 3, and the name stays
    // empty because "late" is not reached.
    CATRaise(host::NewError("CATMfErr0042", "the part cannot be updated")->Self());
    osName = u"late";
    reached = true;
  });
  EXPECT_FALSE(result.IsNull());
  EXPECT_FALSE(reached);
  EXPECT_EQ(obCount, 3);
  EXPECT_EQ(osName.GetLength(), 0);
}

}  // namespace
}  // namespace vlx::test
