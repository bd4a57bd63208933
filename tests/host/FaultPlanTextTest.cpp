// Plans as text, as VLX_FAULTS holds them: the parse, its refusals with their place and
// the nearest names, and what the plans do once installed; and the registry's descriptions.
#include <gmock/gmock.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LeakCheckedTest.h"
#include "VLXSeam.h"

namespace vlx::test {
namespace {

namespace seam = vlx::seam;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using seam::Fault;

// A plan as the test reads it.
struct Expected {
  // A bare operation name reads as the defaults below, so a row can write {{kChildren}} and mean
  // the fail kind, on every call, for any object.
  std::string operation;
  // Fail is also what a text without a ':KIND' part reads as.
  Fault fault = Fault::Fail;
  // 0 stands for no '@N' part. A written 0 is refused by the parse, so the two can't be confused.
  int nthCall = 0;
  // 0 stands for no '#SERIAL' part, since 0 is no object's serial.
  seam::Serial only = 0;
};

Expected Of(const seam::NamedPlan& p) { return {p.operation, p.plan.fault, p.plan.nthCall, p.plan.only}; }

// Keeps the order of the parse, which matters because the earlier plan acts where two match.
std::vector<Expected> Plans(const seam::ParsedPlans& parsed) {
  std::vector<Expected> plans;
  for (const seam::NamedPlan& p : parsed.plans) plans.push_back(Of(p));
  return plans;
}

// The gmock matchers find this through the namespace of Expected. A field added to Expected has to
// be compared here too, or a difference in it passes unnoticed.
bool operator==(const Expected& a, const Expected& b) {
  return a.operation == b.operation && a.fault == b.fault && a.nthCall == b.nthCall && a.only == b.only;
}

// GoogleTest calls this by its name and signature when a match fails, so the failure shows plans
// in the same notation as the rows instead of raw bytes.
void PrintTo(const Expected& p, std::ostream* out) {
  *out << seam::PlanText({p.operation, {p.fault, p.nthCall, p.only}});
}

// Each row is parsed and compared whole and in order, then each resulting plan is written out with
// PlanText and parsed once more on its own.
TEST(FaultPlanTextTest, ReadsEachPartOfAPlanAndSeveralPlans) {
  constexpr const char* kChildren = "CATIProduct::GetChildren";
  const struct {
    const char* text;
    std::vector<Expected> plans;
  } rows[] = {
      {"", {}},
      {" \t\n", {}},
      {"CATIProduct::GetChildren", {{kChildren}}},
      {"CATIProduct::GetChildren@3", {{kChildren, Fault::Fail, 3}}},
      {"CATIProduct::GetChildren:fail", {{kChildren, Fault::Fail}}},
      {"CATIProduct::GetChildren:null", {{kChildren, Fault::Null}}},
      {"CATIProduct::GetChildren:raise-host-error", {{kChildren, Fault::RaiseHostError}}},
      {"CATIProduct::GetChildren:raise-other", {{kChildren, Fault::RaiseOther}}},
      {"CATIProduct::GetChildren:raise-nothing", {{kChildren, Fault::RaiseNothing}}},
      {"CATIProduct::GetChildren#42", {{kChildren, Fault::Fail, 0, 42}}},
      {"CATIProduct::GetChildren@2:null#7", {{kChildren, Fault::Null, 2, 7}}},
      {"CATIProduct::GetChildren@2147483647#18446744073709551615",
       {{kChildren, Fault::Fail, 2147483647, 18446744073709551615u}}},
      // Names with parentheses, brackets and a star.
      {"QueryInterface(CATIProduct):null", {{"QueryInterface(CATIProduct)", Fault::Null}}},
      {"CATListPtrCATDocument::operator[]@1", {{"CATListPtrCATDocument::operator[]", Fault::Fail, 1}}},
      {"CATBaseUnknown_var(CATBaseUnknown*)#5", {{"CATBaseUnknown_var(CATBaseUnknown*)", Fault::Fail, 0, 5}}},
      // Several, in order, blanks around each.
      {" GetPtrSession ;\tCATDocument::IsDirty@1:raise-other\n",
       {{"GetPtrSession"}, {"CATDocument::IsDirty", Fault::RaiseOther, 1}}},
      // Plans of one operation that each leave the other calls to act on.
      {"CATIProduct::GetChildren@1;CATIProduct::GetChildren@3:null",
       {{kChildren, Fault::Fail, 1}, {kChildren, Fault::Null, 3}}},
      {"CATIProduct::GetChildren#1;CATIProduct::GetChildren#2",
       {{kChildren, Fault::Fail, 0, 1}, {kChildren, Fault::Fail, 0, 2}}},
      {"CATIProduct::GetChildren@2;CATIProduct::GetChildren:null",
       {{kChildren, Fault::Fail, 2}, {kChildren, Fault::Null}}},
      {"CATIProduct::GetChildren@2;CATIProduct::GetChildren@2#9",
       {{kChildren, Fault::Fail, 2}, {kChildren, Fault::Fail, 2, 9}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const seam::ParsedPlans parsed = seam::ParsePlans(row.text);
    // The streamed message is evaluated only when the assertion fails, that is when there is an
    // error to read from.
    ASSERT_FALSE(parsed.error) << parsed.error->Message();
    EXPECT_THAT(Plans(parsed), ElementsAreArray(row.plans));
    // Each plan's text reads back into that plan.
    for (const seam::NamedPlan& plan : parsed.plans) {
      // The round trip compares plans and not texts: "CATIProduct::GetChildren:fail" and the bare
      // name give the same plan, so PlanText may write either.
      const seam::ParsedPlans again = seam::ParsePlans(seam::PlanText(plan));
      ASSERT_FALSE(again.error) << seam::PlanText(plan);
      EXPECT_THAT(Plans(again), ElementsAre(Of(plan)));
    }
  }
}

// Offsets count bytes from 0. With the 13 bytes of "GetPtrSession", the '@' sits at 13 and a bad
// or missing value is told at 14, just after its sign. A repeated or misplaced sign is told at the
// sign itself: in "GetPtrSession:null@2" that is 13 + 1 + 4 = 18.
TEST(FaultPlanTextTest, RefusesAMalformedTextAtItsPlace) {
  // The kinds appear in the order of seam::kFaults, so a new or renamed kind changes this text as
  // well as the list in KindsHaveTheirNames.
  const std::string kinds = " (fail, null, raise-host-error, raise-other, raise-nothing)";
  const std::string form = " (a plan is OPERATION[@N][:KIND][#SERIAL])";
  const struct {
    std::string text;
    // An owning string, because many rows join a literal with kinds or form.
    std::string message;
  } rows[] = {
      {";", "at byte 0 (\"\"): an empty plan (nothing between two ';', or before or after one)"},
      {"GetPtrSession;", "at byte 14 (\"\"): an empty plan (nothing between two ';', or before or after one)"},
      {"GetPtrSession; ;CATDocument::IsDirty",
       "at byte 15 (\"\"): an empty plan (nothing between two ';', or before or after one)"},
      {"@1", "at byte 0 (\"@1\"): no operation name" + form},
      {"  :fail", "at byte 2 (\":fail\"): no operation name" + form},
      {"GetPtrSession@", "at byte 14 (\"\"): no call number after '@'"},
      {"GetPtrSession@0", "at byte 14 (\"0\"): a call number of 0 (calls count from 1) after '@'"},
      {"GetPtrSession@000", "at byte 14 (\"000\"): a call number of 0 (calls count from 1) after '@'"},
      {"GetPtrSession@-1", "at byte 14 (\"-1\"): a call number that is not a decimal number after '@'"},
      {"GetPtrSession@0x10", "at byte 14 (\"0x10\"): a call number that is not a decimal number after '@'"},
      {"GetPtrSession@2147483648", "at byte 14 (\"2147483648\"): a call number above 2147483647 after '@'"},
      {"GetPtrSession:", "at byte 14 (\"\"): no fault kind after ':'" + kinds},
      {"GetPtrSession:Fail", "at byte 14 (\"Fail\"): no fault kind is named \"Fail\"" + kinds},
      {"GetPtrSession:raise_host_error",
       "at byte 14 (\"raise_host_error\"): no fault kind is named \"raise_host_error\"" + kinds},
      {"GetPtrSession#", "at byte 14 (\"\"): no serial after '#'"},
      {"GetPtrSession#0", "at byte 14 (\"0\"): a serial of 0 (0 is no object) after '#'"},
      {"GetPtrSession#18446744073709551616",
       "at byte 14 (\"18446744073709551616\"): a serial above 18446744073709551615 after '#'"},
      {"GetPtrSession:null@2", "at byte 18 (\"@2\"): '@' after ':' (the order is OPERATION@N:KIND#SERIAL)"},
      {"GetPtrSession#3@2", "at byte 15 (\"@2\"): '@' after '#' (the order is OPERATION@N:KIND#SERIAL)"},
      {"GetPtrSession@1@2", "at byte 15 (\"@2\"): a second '@'"},
      {"GetPtrSession:null:fail", "at byte 18 (\":fail\"): a second ':'"},
      {"GetPtrSession @1", "at byte 13 (\" @1\"): a blank inside a plan" + form},
      {"GetPtrSession@1 2", "at byte 15 (\" 2\"): a blank inside a plan" + form},
      // What the message shows of the text: control bytes, quotes and non-ASCII bytes escaped.
      {"GetPtrSession:n\"\x1b\xc3\xa9",
       "at byte 14 (\"n\\x22\\x1b\\xc3\\xa9\"): no fault kind is named "
       "\"n\\x22\\x1b\\xc3\\xa9\"" +
           kinds},
      // A plan that an earlier one leaves nothing to act on.
      {"GetPtrSession;GetPtrSession@2:null",
       "at byte 14 (\"GetPtrSession@2:null\"): this plan never acts: the earlier \"GetPtrSession\" acts on every "
       "call it would"},
      {"GetPtrSession#5;GetPtrSession@2#5",
       "at byte 16 (\"GetPtrSession@2#5\"): this plan never acts: the earlier \"GetPtrSession#5\" acts on every "
       "call it would"},
      {"GetPtrSession@2:null ; GetPtrSession@2",
       "at byte 23 (\"GetPtrSession@2\"): this plan never acts: the earlier \"GetPtrSession@2:null\" acts on "
       "every call it would"},
      // The first refusal is the one told, however many follow.
      {"GetPtrSession@0;Nothing@0", "at byte 14 (\"0\"): a call number of 0 (calls count from 1) after '@'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const seam::ParsedPlans parsed = seam::ParsePlans(row.text);
    // Has to stop the test here, since the next line reads through the error.
    ASSERT_TRUE(parsed.error);
    // The full message is compared, which fixes the offset, the escaped excerpt and the reason
    // together.
    EXPECT_EQ(parsed.error->Message(), row.message);
    // Also holds where a valid plan comes before the refused one, as in "GetPtrSession;": the
    // parse gives all plans or none.
    EXPECT_THAT(parsed.plans, IsEmpty()) << "a refused text plans nothing";
  }
}

TEST(FaultPlanTextTest, BoundsTheTextAndTheNumberOfPlans) {
  std::string many;
  // Every plan gets a call number of its own, because a repeated one would be refused as never
  // acting before the bound is reached.
  for (std::size_t i = 1; i <= seam::kMaxPlans; ++i) many += "GetPtrSession@" + std::to_string(i) + ";";
  const std::size_t last = many.size();
  // Drops the final ';', which would otherwise be refused for the empty plan after it. What
  // remains is exactly kMaxPlans plans.
  ASSERT_FALSE(seam::ParsePlans(many.substr(0, last - 1)).error) << "as many plans as the bound";
  // Follows the ';' kept in many, so this extra plan starts at offset last. Having no call number,
  // it still has calls left to act on, and only the count can refuse it.
  many += "GetPtrSession";
  seam::ParsedPlans parsed = seam::ParsePlans(many);
  ASSERT_TRUE(parsed.error);
  EXPECT_EQ(parsed.error->offset, last);
  EXPECT_EQ(parsed.error->reason, "more than 1024 plans");

  // "GetPtrSession@1;" is 16 bytes, so the text runs 16 bytes past the bound. The blanks after the
  // ';' would also make an empty plan, so the expected reason shows that the length is judged
  // first.
  const std::string longText = "GetPtrSession@1;" + std::string(seam::kMaxPlansText, ' ');
  parsed = seam::ParsePlans(longText);
  ASSERT_TRUE(parsed.error);
  // The place told is the first byte past the bound, and the excerpt below is the 16 blanks from
  // there on.
  EXPECT_EQ(parsed.error->offset, seam::kMaxPlansText);
  EXPECT_EQ(parsed.error->reason, "the text is longer than 65536 bytes");
  EXPECT_EQ(parsed.error->there, std::string(16, ' ')) << "what is left of it";

  // A long plan is shown shortened.
  parsed = seam::ParsePlans("GetPtrSession:" + std::string(100, 'x'));
  ASSERT_TRUE(parsed.error);
  // The excerpt keeps the first 40 bytes of the 100 and marks the cut with three dots.
  EXPECT_EQ(parsed.error->there, std::string(40, 'x') + "...");
}

TEST(FaultPlanTextTest, AnUnknownOperationIsToldWithTheNearestNames) {
  const struct {
    const char* text;
    // Where the plan with the unknown name starts: 14 for "GetPtrSession;IsDirty", after the 13
    // bytes of the first name and the ';'.
    std::size_t offset;
    // The name as the parse cut it out, without '@N' or ':KIND'. A "::" belongs to the name, so
    // "::fail" at the end stays part of it.
    const char* name;
    // Only the first entry is compared, so further suggestions may change with the registry. An
    // empty list demands that nothing is suggested.
    std::vector<std::string> nearest;
  } rows[] = {
      {"CATIProduct::GetChilren@1", 0, "CATIProduct::GetChilren", {"CATIProduct::GetChildren"}},
      {"catiproduct::getchildren", 0, "catiproduct::getchildren", {"CATIProduct::GetChildren"}},
      // The method alone finds its class's.
      {"GetChildren:null", 0, "GetChildren", {"CATIProduct::GetChildren"}},
      {"GetPtrSession;IsDirty", 14, "IsDirty", {"CATDocument::IsDirty"}},
      {"QueryInterface(CATIProdct)", 0, "QueryInterface(CATIProdct)", {"QueryInterface(CATIProduct)"}},
      // A kind written as a third ':' part makes a name of it.
      {"CATIProduct::GetChildren::fail", 0, "CATIProduct::GetChildren::fail", {"CATIProduct::GetChildren"}},
      {"Zqxjkvwyzqxjkvwy", 0, "Zqxjkvwyzqxjkvwy", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const seam::ParsedPlans parsed = seam::ParsePlans(row.text);
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(parsed.error->offset, row.offset);
    EXPECT_EQ(parsed.error->reason, std::string("no operation is named \"") + row.name + "\"");
    // Fails when a row expects no suggestion but the parse offers one; the branches below then
    // rely on the two agreeing.
    ASSERT_FALSE(row.nearest.empty() && !parsed.error->nearest.empty()) << parsed.error->Message();
    if (!row.nearest.empty()) {
      // front() on an empty vector is undefined, so this has to stop the test first.
      ASSERT_FALSE(parsed.error->nearest.empty());
      EXPECT_EQ(parsed.error->nearest.front(), row.nearest.front()) << parsed.error->Message();
      EXPECT_LE(parsed.error->nearest.size(), 3u);
      // The expected ending is rebuilt from the error's own list, so this checks how the names are
      // joined, as in "; nearest: A, B", whichever names they are.
      EXPECT_THAT(parsed.error->Message(), ::testing::EndsWith("; nearest: " + [&] {
                    std::string list;
                    for (const std::string& n : parsed.error->nearest) list += (list.empty() ? "" : ", ") + n;
                    return list;
                  }()));
    } else {
      EXPECT_THAT(parsed.error->Message(),
                  ::testing::EndsWith("; no name is near it (`vlxdoc faults` lists every operation)"));
    }
  }
}

TEST(FaultPlanTextTest, KindsHaveTheirNames) {
  std::vector<std::string> names;
  for (const Fault fault : seam::kFaults) {
    names.emplace_back(seam::FaultName(fault));
    // Name and kind must lead back to each other, because PlanText writes the name that ParsePlans
    // later looks up.
    EXPECT_EQ(seam::FaultNamed(names.back()), fault);
  }
  EXPECT_THAT(names, ElementsAre("fail", "null", "raise-host-error", "raise-other", "raise-nothing"));
  // Names match by exact case, and an empty name is no kind rather than the default one.
  EXPECT_FALSE(seam::FaultNamed("Fail"));
  EXPECT_FALSE(seam::FaultNamed(""));
}

// Two instances under one root give the tests two objects to call the same operation on. The
// members initialize in the order declared, and each needs the ones above it, so they can't be
// reordered freely.
class InstalledPlansTest : public LeakCheckedTest {
 protected:
  host::Document* doc_ = host::CurrentSession().NewDocument("CATProduct", "/data/Cell.CATProduct");
  host::Product* root_ = doc_->AddRootProduct("Cell");
  host::Product* arm_ = root_->AddInstance("Arm.1", doc_->NewProduct("Arm"));
  host::Product* base_ = root_->AddInstance("Base.1", doc_->NewProduct("Base"));

  // Returns void because ASSERT_ macros need it. A refused text leaves this helper before
  // InstallPlans, but the calling test carries on.
  static void Install(const std::string& text) {
    const seam::ParsedPlans parsed = seam::ParsePlans(text);
    ASSERT_FALSE(parsed.error) << parsed.error->Message();
    seam::InstallPlans(parsed.plans);
  }

  // What one call of the instance-name operation did.
  static std::string Call(host::Product* product) {
    // Starts with text in it, so a null name afterwards can only come from the call itself.
    CATUnicodeString name("untouched");
    try {
      // The result code is looked at before the name, so a failed call counts as "fail" whatever
      // the name holds.
      if (FAILED(product->GetPrdInstanceName(name))) return "fail";
      return name.IsNull() ? "null" : "proceed";
    } catch (const CATRaisedObject& raised) {
      // The raised object may be null and has to be tested before IsAKindOf is called on it.
      if (!raised.Object()) return "raise-nothing";
      // The outcomes use the same words as FaultName, which lets EachKindActsAsItsName compare
      // them directly.
      return raised.Object()->IsAKindOf(CATError::ClassName()) ? "raise-host-error" : "raise-other";
    }
  }
};

TEST_F(InstalledPlansTest, EachKindActsAsItsName) {
  for (const Fault fault : seam::kFaults) {
    const std::string kind(seam::FaultName(fault));
    SCOPED_TRACE(kind);
    // With "@1" only the first call is hit, so the second shows that the operation works normally
    // again.
    Install("CATIProduct::GetPrdInstanceName@1:" + kind);
    EXPECT_EQ(Call(arm_), kind);
    EXPECT_EQ(Call(arm_), "proceed");
    // The next kind's "@1" must match its own first call although this round already made two, so
    // no count may carry over.
    seam::ClearFaults();
  }
}

// Calls alternate between arm and base, so arm makes the calls 1, 3 and 5 of the operation and
// base 2, 4 and 6. "@2:null" therefore hits base's first call, while "@2:null#" with arm's serial
// counts arm's calls alone and hits call 3.
TEST_F(InstalledPlansTest, PlansChooseTheirCallsAndObjects) {
  // The serial is known only at run time, so the texts that name it are put together here.
  const std::string arm = std::to_string(host::SerialOf(arm_->Self()));
  const struct {
    std::string text;
    std::vector<std::string> outcomes;  // of calls on arm, base, arm, base, arm, base
  } rows[] = {
      {"CATIProduct::GetPrdInstanceName", {"fail", "fail", "fail", "fail", "fail", "fail"}},
      {"CATIProduct::GetPrdInstanceName@2:null", {"proceed", "null", "proceed", "proceed", "proceed", "proceed"}},
      // Two plans of one operation: each acts on its call, none replaces the other.
      {"CATIProduct::GetPrdInstanceName@1;CATIProduct::GetPrdInstanceName@4:raise-other",
       {"fail", "proceed", "proceed", "raise-other", "proceed", "proceed"}},
      {"CATIProduct::GetPrdInstanceName#" + arm, {"fail", "proceed", "fail", "proceed", "fail", "proceed"}},
      // The nth call on that object.
      {"CATIProduct::GetPrdInstanceName@2:null#" + arm,
       {"proceed", "proceed", "null", "proceed", "proceed", "proceed"}},
      // A plan of one object beside one of any object: the earlier acts where both match.
      {"CATIProduct::GetPrdInstanceName@3:null;CATIProduct::GetPrdInstanceName#" + arm,
       {"fail", "proceed", "null", "proceed", "fail", "proceed"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Install(row.text);
    std::vector<std::string> outcomes;
    for (int i = 0; i < 3; ++i) {
      outcomes.push_back(Call(arm_));
      outcomes.push_back(Call(base_));
    }
    EXPECT_EQ(outcomes, row.outcomes);
    seam::ClearFaults();
  }
}

TEST_F(InstalledPlansTest, AnUnknownOperationPlansNothing) {
  // These plans are built by hand and never pass ParsePlans, so InstallPlans has to refuse the
  // unknown name itself. The known one in front of it must not stay planned, which the call below
  // shows.
  EXPECT_THROW(seam::InstallPlans({{"CATIProduct::GetPrdInstanceName", {}}, {"CATIProduct::GetNothing", {}}}),
               std::invalid_argument);
  EXPECT_EQ(Call(arm_), "proceed");
}

TEST(OperationRegistryTest, EveryOperationHasOneLineOfDescription) {
  const std::vector<seam::OperationInfo> operations = seam::Operations();
  std::vector<std::string> names;
  for (const seam::OperationInfo& op : operations) {
    SCOPED_TRACE(op.name);
    names.emplace_back(op.name);
    EXPECT_FALSE(op.description.empty());
    EXPECT_EQ(op.description.find('\n'), std::string_view::npos);
  }
  // Compares the order as well as the names, so both functions must list the operations alike.
  EXPECT_EQ(names, seam::OperationNames()) << "the same registry, sorted by name";
  // Looked up by name, so that operations added to the registry don't disturb this check.
  const auto readOnly = std::find_if(operations.begin(), operations.end(), [](const seam::OperationInfo& op) {
    return op.name == "CATDocument::DocReadOnly";
  });
  // Guards the dereference below against end().
  ASSERT_NE(readOnly, operations.end());
  EXPECT_EQ(readOnly->description, "whether a document may be saved");
}

}  // namespace
}  // namespace vlx::test
