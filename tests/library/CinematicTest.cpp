// Kinematics: replay extraction for one product and the walk of an assembly beside the
// maker's model. Samples arrive bit for bit and in order, skipped channels and samples
// cost nothing else, every replay and every model list is released once on every path,
// and each failure row gives its record.
#include <gmock/gmock.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "CATError.h"
#include "LibraryTest.h"
#include "RecordMatchers.h"
#include "TemporaryFolder.h"
#include "UnitRecords.h"
#include "VLXCommonDocumentCinematic.h"
#include "VLXKinematicsAssembly.h"
#include "VLXKinematicsModel.h"

namespace vlx::test {
namespace {

using ::testing::ElementsAre;

constexpr const char* kExtract = "VLXExtractCinematicData";
// The two traversals are overloads of one name, so these strings run on to the first parameter,
// where the declarations part; the bare name would not tell which of them made the record.
constexpr const char* kTraverseSystem = "VLXTraverseAndExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnRootProduct";
constexpr const char* kTraverseProduct = "VLXTraverseAndExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnProduct";
// These texts are compared with what a record holds after a raise, so the tab before the parameter
// here and the space before the closing parenthesis in the next text have to stay as they are.
constexpr const char* kExtractText =
    "VORLIX_ERROR VLXExtractCinematicData(const CATBaseUnknown_var&\tispBaseUnknownOnProduct, CVlxProductItf* pIProduct)";
constexpr const char* kTraverseSystemText =
    "VORLIX_ERROR VLXTraverseAndExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnRootProduct, "
    "CVlxSystemItf* ipSystem )";
constexpr const char* kTraverseProductText =
    "VORLIX_ERROR VLXTraverseAndExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnProduct, "
    "CVlxProductItf* pIProduct, std::set<CVlxProductItf*>& productsAlreadyDone)";

void ExpectFailure(const VORLIX_ERROR& record, const std::vector<std::string>& expected, const std::string& function) {
  ExpectCheckFailure(record, expected, function, unit::kCinematic);
}

// Sample k of a channel of seed: values no conversion would keep (negative zero, a
// subnormal, digits that need all 17 places).
host::Position ValuesOf(int seed, int k) {
  // Entry v is 0.1 * seed + (k + 1) * (v + 1) / 3, so seed 2, sample 1, entry 3 gives 0.2 + 8 / 3,
  // about 2.867. Seed and sample both enter, so a sample that lands in the wrong track or at the
  // wrong place differs from the expected one.
  host::Position values{};
  for (int v = 0; v < 12; ++v) values[static_cast<std::size_t>(v)] = 0.1 * seed + 1.0 / 3.0 * (k + 1) * (v + 1);
  values[1] = -0.0;
  // Whole multiples of the smallest subnormal are exact, so this entry differs from sample to
  // sample: one, two, three times denorm_min.
  values[2] = std::numeric_limits<double>::denorm_min() * (k + 1);
  return values;
}

// ValuesOf puts a negative zero into every sample, and == would accept a positive one in its
// place.
bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The track holds the channel's samples, those listed, in order, bit for bit.
void ExpectSamples(const kin::Track& track, const host::ReplayChannel& channel, const std::vector<int>& samples) {
  // The loops index the track by the expected count, so a wrong size has to end the check here.
  // The assertion leaves only this function; the calling test goes on.
  ASSERT_EQ(track.Size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t s = static_cast<std::size_t>(samples[i]);
    // i counts samples in the track and s those in the host's channel, which differ once a sample
    // was skipped. With {0, 2}, the track's values 13 to 25 are compared with the channel's values
    // 26 to 38.
    for (std::size_t k = 0; k < kin::kSampleStride; ++k)
      EXPECT_TRUE(SameBits(track.Data()[i * 13 + k], channel.Samples()[s * 13 + k])) << "sample " << s << " value " << k;
  }
}

// Builds the same cell twice, once in the host and once in the maker's model. The two sides are
// joined by names alone: Replay.1, Arm.1 and Gripper.1 must read the same in both, or the
// extraction finds no partner for what it reads.
class CinematicTest : public LibraryTest {
 protected:
  CinematicTest() {
    // Cell: the arm, a component, and the gripper, an instance of a document of its own.
    armRef_ = cellDoc_->NewProduct("Arm");
    arm_ = root_->AddInstance("Arm.1", armRef_);
    gripper_ = root_->AddInstance("Gripper.1", gripperRoot_);
    // Replay.1: the arm (3 samples), another kind, the gripper (2 samples).
    replay1_ = cellDoc_->AddReplay("Replay.1");
    armMove_ = replay1_->AddProductMove(arm_);
    for (int k = 0; k < 3; ++k) armMove_->AddSample(0.25 * k, ValuesOf(1, k));
    // A channel that is no product move stands between the two that are, so the extraction has to
    // step over it and go on to reach the gripper's samples.
    replay1_->AddOtherChannel();
    gripperMove_ = replay1_->AddProductMove(gripper_);
    for (int k = 0; k < 2; ++k) gripperMove_->AddSample(0.5 * k, ValuesOf(2, k));
    // Replay.2: the arm again (2 samples).
    replay2_ = cellDoc_->AddReplay("Replay.2");
    armMove2_ = replay2_->AddProductMove(arm_);
    for (int k = 0; k < 2; ++k) armMove2_->AddSample(1.0 + k, ValuesOf(3, k));
    // The maker's cell follows both replays and both moved products.
    cell_ = system_.AddProduct(u"Cell");
    arm1_ = cell_->AddCounterpart(u"Arm.1");
    gripper1_ = cell_->AddCounterpart(u"Gripper.1");
    armTrack_ = cell_->AddReplay(u"Replay.1")->AddTrack(arm1_);
    // FindReplay gets the Replay.1 added one line above, so that both tracks belong to one replay.
    gripperTrack_ = cell_->FindReplay(u"Replay.1")->AddTrack(gripper1_);
    // The counterpart is the same arm1_ as in Replay.1: a moved product has one counterpart in the
    // maker's product and a track of its own in each replay.
    armTrack2_ = cell_->AddReplay(u"Replay.2")->AddTrack(arm1_);
  }

  // Members are initialised in the order they are declared, so the documents must stay above the
  // roots taken from them. The pointers that start null are set in the constructor's body.
  host::Document* cellDoc_ = session_.NewProductDocument("Cell", "/data/Cell.CATProduct");
  host::Document* gripperDoc_ = session_.NewProductDocument("Gripper", "/data/Gripper.CATProduct");
  host::Product* root_ = RootOf(cellDoc_);
  host::Product* gripperRoot_ = RootOf(gripperDoc_);
  host::Product* armRef_ = nullptr;
  host::Product* arm_ = nullptr;
  host::Product* gripper_ = nullptr;
  host::Replay* replay1_ = nullptr;
  host::Replay* replay2_ = nullptr;
  host::ReplayChannel* armMove_ = nullptr;
  host::ReplayChannel* gripperMove_ = nullptr;
  host::ReplayChannel* armMove2_ = nullptr;
  kin::System system_;
  kin::Product* cell_ = nullptr;
  kin::Counterpart* arm1_ = nullptr;
  kin::Counterpart* gripper1_ = nullptr;
  kin::Track* armTrack_ = nullptr;
  kin::Track* gripperTrack_ = nullptr;
  kin::Track* armTrack2_ = nullptr;
};

// ---- VLXExtractCinematicData ----------------------------------------------------------------

TEST_F(CinematicTest, ExtractDeliversEverySampleBitForBitInOrderAndReleasesWhatItTook) {
  // The count is taken before the call and compared after it, so a reference kept too long and one
  // released too often both show as a difference.
  const long references = host::LiveReferences();
  EXPECT_THAT(Describe(VLXExtractCinematicData(H(root_), cell_)), ElementsAre());
  ExpectSamples(*armTrack_, *armMove_, {0, 1, 2});
  ExpectSamples(*gripperTrack_, *gripperMove_, {0, 1});
  ExpectSamples(*armTrack2_, *armMove2_, {0, 1});
  EXPECT_EQ(host::LiveReferences(), references) << "every replay, channel and moved product released";
  // One read of the time per sample: 3 and 2 in Replay.1 and 2 in Replay.2. The channel of another
  // kind adds none.
  EXPECT_EQ(host::CallCount("CATIReplayChannelProductMove::GetSampleTime"), 7);
}

TEST_F(CinematicTest, ExtractSkipsWhatItCannotReadAndDeliversTheRest) {
  struct Row {
    const char* what;
    const char* operation;
    host::FaultPlan plan;
    std::vector<int> arm;  // the samples of the arm's first channel that arrive
    std::size_t gripper;   // how many of the gripper's
  };
  // The number in a plan picks the call that fails on the given object: failing the 2nd
  // GetSampleTime loses sample 1, so {0, 2} arrive. A fault on the arm's channel costs the gripper
  // nothing, while a failed channel count loses all of Replay.1, hence 0 for the gripper in the
  // last row.
  const Row rows[] = {
      {"the time of the arm's 2nd sample", "CATIReplayChannelProductMove::GetSampleTime",
       {host::Fault::Fail, 2, armMove_->Self()}, {0, 2}, 2},
      {"the position of the arm's 1st sample", "CATIReplayChannelProductMove::GetSamplePosition",
       {host::Fault::Fail, 1, armMove_->Self()}, {1, 2}, 2},
      {"the arm's sample count", "CATIReplayChannelProductMove::GetNbSamples",
       {host::Fault::Fail, 0, armMove_->Self()}, {}, 2},
      {"the arm's moved product", "CATIReplayChannelProductMove::GetMovedProduct",
       {host::Fault::Fail, 0, armMove_->Self()}, {}, 2},
      {"the arm's channel is no product move", "QueryInterface(CATIReplayChannelProductMove)",
       {host::Fault::Fail, 0, armMove_->Self()}, {}, 2},
      {"the product-move query gives no interface", "QueryInterface(CATIReplayChannelProductMove)",
       {host::Fault::Null, 0, armMove_->Self()}, {}, 2},
      {"the first channel of Replay.1", "CATIReplay::GetChannel", {host::Fault::Fail, 1, replay1_->Self()}, {}, 2},
      {"Replay.1's channel count", "CATIReplay::GetNbChannels", {host::Fault::Fail, 0, replay1_->Self()}, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    // The tracks belong to the fixture and AddSample appends, so samples of the row before would
    // be counted again without this.
    for (kin::Track* track : {armTrack_, gripperTrack_, armTrack2_}) track->Clear();
    const long references = host::LiveReferences();
    host::PlanFault(row.operation, row.plan);
    EXPECT_THAT(Describe(VLXExtractCinematicData(H(root_), cell_)), ElementsAre());
    host::ClearFaults();
    ExpectSamples(*armTrack_, *armMove_, row.arm);
    EXPECT_EQ(gripperTrack_->Size(), row.gripper);
    // Replay.2 has to arrive whole in every row, even when all of Replay.1 was lost.
    ExpectSamples(*armTrack2_, *armMove2_, {0, 1});
    EXPECT_EQ(host::LiveReferences(), references);
  }
}

TEST_F(CinematicTest, ExtractDropsChannelsTheMakerDoesNotFollow) {
  kin::Product* partial = system_.AddProduct(u"Cell");
  // Only the gripper has both a counterpart and a track in Replay.1; the two lines below leave the
  // arm with a counterpart and no track.
  partial->AddReplay(u"Replay.1")->AddTrack(partial->AddCounterpart(u"Gripper.1"));
  partial->AddCounterpart(u"Arm.1");  // followed, but with no track in Replay.1
  partial->AddReplay(u"Replay.2");    // the arm has no counterpart's track here either
  // A channel without a moved product, and one whose moved product is unknown to the maker.
  replay1_->AddProductMove(nullptr)->AddSample(9, ValuesOf(9, 0));
  // armRef_ is the reference Arm and not its instance Arm.1, so no counterpart of partial stands
  // for it.
  replay1_->AddProductMove(armRef_)->AddSample(9, ValuesOf(9, 0));
  EXPECT_THAT(Describe(VLXExtractCinematicData(H(root_), partial)), ElementsAre());
  ExpectSamples(*partial->FindReplay(u"Replay.1")->FindTrack(partial->FindCounterpart(u"Gripper.1")), *gripperMove_,
                {0, 1});
  // The extraction looks tracks up and makes none: the arm's samples in Replay.2 find no track,
  // and the list stays empty.
  EXPECT_EQ(partial->FindReplay(u"Replay.2")->Tracks().size(), 0u);
}

TEST_F(CinematicTest, ExtractOfAComponentOrOfADocumentWithoutReplaysDeliversNothing) {
  // The arm's reference was made in the cell's own document, which makes the arm a component. The
  // call succeeds and stops there, before any replay is asked for, as the two counts below show.
  EXPECT_THAT(Describe(VLXExtractCinematicData(H(arm_), cell_)), ElementsAre());
  EXPECT_EQ(host::CallCount("CATILinkableObject::GetDocument"), 2) << "only the component test's two path reads";
  EXPECT_EQ(host::CallCount("CATIReplayFactory::GetReplays"), 0);
  // The document no longer gives its replay interface. That counts as having no replays and is no
  // error.
  host::Withhold(cellDoc_->Self(), IID_CATIReplayFactory);
  EXPECT_THAT(Describe(VLXExtractCinematicData(H(root_), cell_)), ElementsAre());
  // Nothing clears the tracks between the two calls, so this one sum covers both.
  EXPECT_EQ(armTrack_->Size() + gripperTrack_->Size() + armTrack2_->Size(), 0u);
}

TEST_F(CinematicTest, ExtractFailuresGiveTheirRecordsAndReleaseEveryReplay) {
  // Follows Replay.1 but has no Replay.2, so the extraction completes the first replay and fails
  // at the second. The check after the loop relies on that.
  kin::Product* onlyFirst = system_.AddProduct(u"Cell");
  onlyFirst->AddReplay(u"Replay.1")->AddTrack(onlyFirst->AddCounterpart(u"Arm.1"));
  // An object that does not give CATIProduct, for the row in which the component test itself
  // fails.
  host::Ref<host::PlainObject> plain = host::NewPlainObject();
  struct Row {
    const char* what;
    CATBaseUnknown_var input;
    kin::Product* product;
    const char* operation;  // planned to fail, when given
    host::FaultPlan plan;
    std::vector<std::string> expected;
    const char* function;  // of the record's check; null: a record of the runtime
  };
  // What separates these rows from the skipped faults above is what the call hands back.
  // GetChannel shows both: when it fails, that channel is lost and the rest arrives; when it
  // succeeds with nothing, a record for piChannel ends the extraction. Likewise a missing
  // counterpart is passed over, but a missing maker's replay is an error.
  const Row rows[] = {
      {"an empty product", NULL_var, cell_, nullptr, {}, {"VLXNULLPointer", "ispBaseUnknownOnProduct"}, kExtract},
      {"no maker's product", H(root_), nullptr, nullptr, {}, {"VLXNULLPointer", "pIProduct"}, kExtract},
      {"the component test fails", plain.Handle(), cell_, nullptr, {},
       {"VLXQueryInterfaceFailed", "ispBaseUnknownOnProduct", "CATIProduct"}, nullptr},
      {"an empty entry in the replay list", H(root_), cell_, "CATIReplayFactory::GetReplays", {host::Fault::Null},
       {"VLXNULLPointer", "piReplay"}, kExtract},
      {"a channel query that gives no channel", H(root_), cell_, "CATIReplay::GetChannel",
       {host::Fault::Null, 1}, {"VLXNULLPointer", "piChannel"}, kExtract},
      {"no maker's replay for Replay.2", H(root_), onlyFirst, nullptr, {}, {"VLXNULLPointer", "pIVorlixReplay"},
       kExtract},
      {"the replay's alias", H(root_), cell_, "VLXFeatureGetAlias", {host::Fault::Fail, 0, replay1_->Self()},
       {"VLXRuntimeFaultInjected", "VLXFeatureGetAlias"}, nullptr},
      {"the moved product's alias", H(root_), cell_, "VLXFeatureGetAlias", {host::Fault::Fail, 0, arm_->Self()},
       {"VLXRuntimeFaultInjected", "VLXFeatureGetAlias"}, nullptr},
      {"a moved product that is empty", H(root_), cell_, "CATIReplayChannelProductMove::GetMovedProduct",
       {host::Fault::Null}, {"VLXNULLPointer", "ispFeature"}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    // Taken inside the loop, after FreshRow, so that each row is measured on its own. The handles
    // held by the table are part of both counts and cancel out.
    const long references = host::LiveReferences();
    if (row.operation) host::PlanFault(row.operation, row.plan);
    const VORLIX_ERROR result = VLXExtractCinematicData(row.input, row.product);
    host::ClearFaults();
    if (row.function) {
      ExpectFailure(result, row.expected, row.function);
    } else {
      EXPECT_EQ(Describe(result), row.expected);
      ExpectOnlyRecord(result);
    }
    EXPECT_EQ(host::LiveReferences(), references) << "every replay released, visited or not";
    // One reference each is left after the call. The total above could balance with one replay
    // released twice and the other kept; the count on each replay rules that out.
    EXPECT_EQ(host::RefCount(replay1_->Self()), 1u);
    EXPECT_EQ(host::RefCount(replay2_->Self()), 1u);
  }
  // Replay.1's samples arrived before Replay.2 failed, and stay.
  EXPECT_EQ(onlyFirst->FindReplay(u"Replay.1")->FindTrack(onlyFirst->FindCounterpart(u"Arm.1"))->Size(), 3u);
}

// Raises the kind of fault: a host error, an object that is no host error, nothing.
[[noreturn]] void RaiseFor(host::Fault fault) {
  // The key and the text given here are the ones both traversal cases expect behind VLXCAAError.
  if (fault == host::Fault::RaiseHostError) {
    const host::Ref<host::HostError> error = host::NewError("InjectedFault", "raised by the model");
    CATRaise(error->Self());
  }
  if (fault == host::Fault::RaiseOther) {
    const host::Ref<host::PlainObject> object = host::NewPlainObject("CATInjectedObject");
    CATRaise(object->Self());
  }
  // Reached for RaiseNothing, a raise that carries no object. No path returns, which is why the
  // overrides below can call RaiseFor without giving a value back.
  CATRaise(nullptr);
}

// A maker's system and product whose lists raise: the traversal's own bodies call the
// host only through other functions, whose frames catch for themselves.
struct RaisingModel final : CVlxSystemItf, CVlxProductItf {
  // One object plays both the system and the product, each through its list getter. The list is
  // the first thing a traversal needs from it that can raise, so the finders below only have to
  // exist.
  CVlxListItf* GetProductList() override { RaiseFor(fault); }
  const CVlxString& GetName() override { return name; }
  CVlxListItf* GetInstanceList() override { RaiseFor(fault); }
  void* FindByAlias(const CVlxString&) override { return nullptr; }
  CVlxReplayItf* FindReplayByAlias(const CVlxString&) override { return nullptr; }
  host::Fault fault = host::Fault::RaiseHostError;
  CVlxString name{u"Gripper"};
};

// A raise inside the body of function: a host error converted with no file and the line
// -1, any other raise recorded with the declaration text; every replay released either
// way and the error context disarmed.
void ExpectRaisesCaught(const std::function<VORLIX_ERROR(host::Fault)>& call, const std::vector<std::string>& hostError,
                        const std::string& function, const char* text) {
  for (host::Fault fault : {host::Fault::RaiseHostError, host::Fault::RaiseOther, host::Fault::RaiseNothing}) {
    SCOPED_TRACE(function + ", raise " + std::to_string(static_cast<int>(fault)));
    FreshRow();
    const long references = host::LiveReferences();
    const VORLIX_ERROR result = call(fault);
    host::ClearFaults();
    // The lines below read through result, so an empty one has to end the check here.
    ASSERT_FALSE(result.IsNull());
    if (fault == host::Fault::RaiseHostError) {
      EXPECT_EQ(Describe(result), hostError);
      EXPECT_EQ(result->File(), "");
      EXPECT_EQ(result->Line(), -1);
      ExpectOnlyRecord(result);
    } else {
      ExpectCaught(result, {"VLXCatchUnknownError", text}, function, unit::kCinematic);
    }
    EXPECT_EQ(host::LiveReferences(), references);
    EXPECT_EQ(CATXHContext::Depth(), 0);
  }
}

TEST_F(CinematicTest, RaisesAreCaughtByEachFunctionsFrame) {
  const std::string operation = "CATIReplayChannelProductMove::GetSampleTime";
  ExpectRaisesCaught(
      [&](host::Fault fault) {
        // The raise comes at the gripper's 2nd sample, when the arm's channel is finished and the
        // gripper's first sample is read. A replay and a channel are held at that moment, so the
        // frame has to release them on the way out.
        host::PlanFault(operation, {fault, 2, gripperMove_->Self()});
        return VLXExtractCinematicData(H(root_), cell_);
      },
      {"VLXCAAError", "InjectedFault", "fault injected into " + operation}, kExtract, kExtractText);
  RaisingModel model;
  ExpectRaisesCaught(
      [&](host::Fault fault) {
        // The model outlives the three calls, so the kind of raise is set anew for each before the
        // traversal starts.
        model.fault = fault;
        return VLXTraverseAndExtractCinematicData(H(root_), static_cast<CVlxSystemItf*>(&model));
      },
      {"VLXCAAError", "InjectedFault", "raised by the model"}, kTraverseSystem, kTraverseSystemText);
  ExpectRaisesCaught(
      [&](host::Fault fault) {
        model.fault = fault;
        std::set<CVlxProductItf*> done;
        // The gripper's document has no replays in this fixture, so the extraction that runs first
        // passes without asking the model for one, and the walk goes on to GetInstanceList, which
        // raises.
        return VLXTraverseAndExtractCinematicData(H(gripperRoot_), static_cast<CVlxProductItf*>(&model), done);
      },
      {"VLXCAAError", "InjectedFault", "raised by the model"}, kTraverseProduct, kTraverseProductText);
}

// ---- VLXTraverseAndExtractCinematicData -------------------------------------------------------

class TraverseTest : public CinematicTest {
 protected:
  TraverseTest() {
    // The maker's gripper, with a replay of the gripper's own document moving its finger.
    finger_ = gripperRoot_->AddInstance("Finger.1", gripperDoc_->NewProduct("Finger"));
    // AddProductMove gives the channel, so gripperReplay_ holds the channel of Grip.1 and not the
    // replay.
    gripperReplay_ = gripperDoc_->AddReplay("Grip.1")->AddProductMove(finger_);
    gripperReplay_->AddSample(7, ValuesOf(7, 0));
    gripperModel_ = system_.AddProduct(u"Gripper");
    fingerTrack_ = gripperModel_->AddReplay(u"Grip.1")->AddTrack(gripperModel_->AddCounterpart(u"Finger.1"));
    // The arm is a component: the host reads the cell document's replays for its
    // reference too, which the maker knows but follows nothing in.
    armModel_ = system_.AddProduct(u"Arm");
    // Replays without tracks, but they cannot be left out: a host replay that the maker's product
    // lacks ends the walk with a record for pIVorlixReplay. The finger needs Grip.1 below for the
    // same reason.
    armModel_->AddReplay(u"Replay.1");
    armModel_->AddReplay(u"Replay.2");
    fingerModel_ = system_.AddProduct(u"Finger");
    fingerModel_->AddReplay(u"Grip.1");
    // The walk finds the host's child for a maker's instance by the instance name, so these three
    // names must equal those given to AddInstance on the host's side.
    cell_->AddInstance(u"Arm.1", armModel_);
    cell_->AddInstance(u"Gripper.1", gripperModel_);
    gripperModel_->AddInstance(u"Finger.1", fingerModel_);
  }
  host::Product* finger_ = nullptr;
  host::ReplayChannel* gripperReplay_ = nullptr;
  kin::Product* gripperModel_ = nullptr;
  kin::Product* armModel_ = nullptr;
  kin::Product* fingerModel_ = nullptr;
  kin::Track* fingerTrack_ = nullptr;
};

TEST_F(TraverseTest, TheWalkExtractsEveryProductReachedAndReleasesEveryListOnce) {
  EXPECT_THAT(Describe(VLXTraverseAndExtractCinematicData(H(root_), &system_)), ElementsAre());
  ExpectSamples(*armTrack_, *armMove_, {0, 1, 2});
  // Grip.1 lives in the gripper's own document, so this sample arrives only if the walk went down
  // into Gripper.1 and extracted there too.
  ExpectSamples(*fingerTrack_, *gripperReplay_, {0});
  EXPECT_EQ(system_.ListsGiven(), 1u + 4u) << "the product list and the instance lists of cell, arm, gripper, finger";
  EXPECT_TRUE(system_.EveryListReleasedOnce());
}

TEST_F(TraverseTest, FirstMatchAtTheRootWinsAndNoMatchExtractsNothing) {
  kin::System other;
  other.AddProduct(u"Elsewhere");
  EXPECT_THAT(Describe(VLXTraverseAndExtractCinematicData(H(root_), &other)), ElementsAre());
  // Only the product list was asked for: without a product of the root's name there is nothing to
  // walk, so no instance list is given out, and the call still succeeds.
  EXPECT_EQ(other.ListsGiven(), 1u);
  EXPECT_TRUE(other.EveryListReleasedOnce());
  EXPECT_EQ(host::CallCount("CATIReplayFactory::GetReplays"), 0);
  // Two products named Cell: only the first is walked.
  kin::System twice;
  kin::Product* first = twice.AddProduct(u"Cell");
  kin::Product* second = twice.AddProduct(u"Cell");
  kin::Track* firstTrack = first->AddReplay(u"Replay.1")->AddTrack(first->AddCounterpart(u"Gripper.1"));
  // Empty, but needed: the cell's document has a Replay.2, and its lack here would end the
  // extraction with an error instead of showing which product was chosen.
  first->AddReplay(u"Replay.2");
  kin::Track* secondTrack = second->AddReplay(u"Replay.1")->AddTrack(second->AddCounterpart(u"Gripper.1"));
  second->AddReplay(u"Replay.2");
  EXPECT_THAT(Describe(VLXTraverseAndExtractCinematicData(H(root_), &twice)), ElementsAre());
  EXPECT_EQ(firstTrack->Size(), 2u);
  EXPECT_EQ(secondTrack->Size(), 0u);
  EXPECT_TRUE(twice.EveryListReleasedOnce());
}

TEST_F(TraverseTest, AProductOfTwoInstancesIsWalkedOnceFromTheFirst) {
  // A second gripper instance in the host and in the maker's cell, the same maker's gripper.
  root_->AddInstance("Gripper.2", gripperRoot_);
  // Both instances share gripperModel_, and the set holds the maker's products, not their
  // instances; that is what makes the second one count as done.
  cell_->AddInstance(u"Gripper.2", gripperModel_);
  std::set<CVlxProductItf*> done;
  EXPECT_THAT(Describe(VLXTraverseAndExtractCinematicData(H(root_), cell_, done)), ElementsAre());
  EXPECT_EQ(fingerTrack_->Size(), 1u) << "the gripper's replay extracted once";
  // Children listed for the cell's Arm.1 and Gripper.1 and for the gripper's Finger.1;
  // Gripper.2's product is done by then, so the cell's children are not listed for it.
  EXPECT_EQ(host::CallCount("CATIProduct::GetChildren"), 2 + 1);
  // Cell, arm, gripper and finger: the second instance of the gripper adds no entry.
  EXPECT_EQ(done.size(), 4u);
  EXPECT_TRUE(system_.EveryListReleasedOnce());
}

TEST_F(TraverseTest, ASetThatHoldsTheProductStillExtractsItAndSkipsOnlyInstancesDone) {
  // The set is asked only about the products of instances. The product given to the call is
  // extracted even if it is in the set already, as cell_ is here, while the gripper below it is
  // passed over with everything inside it.
  std::set<CVlxProductItf*> done{cell_, gripperModel_};
  EXPECT_THAT(Describe(VLXTraverseAndExtractCinematicData(H(root_), cell_, done)), ElementsAre());
  EXPECT_EQ(armTrack_->Size(), 3u);
  EXPECT_EQ(fingerTrack_->Size(), 0u) << "the gripper was done already";
  EXPECT_EQ(done.count(armModel_), 1u);
}

TEST_F(TraverseTest, TraverseFailuresGiveTheirRecordsKeepTheWorkDoneAndReleaseEveryList) {
  kin::System noList;
  noList.WithholdProductList();
  kin::System emptyEntry;
  // The empty entry stands before the matching Cell, so the search meets it first and fails
  // instead of stopping at the match.
  emptyEntry.AddEmptyProductEntry();
  emptyEntry.AddProduct(u"Cell");
  struct Row {
    const char* what;
    std::function<VORLIX_ERROR(std::set<CVlxProductItf*>&)> call;
    std::function<void()> arrange;
    std::vector<std::string> expected;
    const char* function;  // null: a callee's record
  };
  const auto product = [&](std::set<CVlxProductItf*>& done) { return VLXTraverseAndExtractCinematicData(H(root_), cell_, done); };
  // Cells of the maker's whose instance list holds an empty entry, or an instance without a product.
  kin::Product* emptyInstance = system_.AddProduct(u"Cell");
  kin::Product* ghost = system_.AddProduct(u"Cell");
  // Both cells get the two replays, without tracks, so that the extraction passes and the failure
  // comes from the instance list.
  for (kin::Product* cell : {emptyInstance, ghost}) {
    cell->AddReplay(u"Replay.1");
    cell->AddReplay(u"Replay.2");
  }
  emptyInstance->AddEmptyInstanceEntry();
  ghost->AddInstance(u"Ghost.1", nullptr);
  // Rows that name a function expect a check of that traversal itself; the others expect the
  // record of a callee passed on as it is. In the last row the check fails one level down, in the
  // walk of the gripper, and its record comes up through the cell's walk unchanged.
  const Row rows[] = {
      {"an empty root", [&](auto&) { return VLXTraverseAndExtractCinematicData(NULL_var, &system_); }, [] {},
       {"VLXNULLPointer", "spBaseUnknownOnRootProduct"}, kTraverseSystem},
      {"no system", [&](auto&) { return VLXTraverseAndExtractCinematicData(H(root_), static_cast<CVlxSystemItf*>(nullptr)); },
       [] {}, {"VLXNULLPointer", "ipSystem"}, kTraverseSystem},
      {"no product list", [&](auto&) { return VLXTraverseAndExtractCinematicData(H(root_), &noList); }, [] {},
       {"VLXNULLPointer", "pIProductList"}, kTraverseSystem},
      {"an empty product entry", [&](auto&) { return VLXTraverseAndExtractCinematicData(H(root_), &emptyEntry); },
       [] {}, {"VLXNULLPointer", "pCurrentProduct"}, kTraverseSystem},
      {"the root's part number", [&](auto&) { return VLXTraverseAndExtractCinematicData(H(root_), &system_); },
       [] { host::PlanFault("CATIAStringToVORLIXString2", {host::Fault::Fail}); },
       {"VLXRuntimeFaultInjected", "CATIAStringToVORLIXString2"}, nullptr},
      {"an empty product", [&](auto& done) { return VLXTraverseAndExtractCinematicData(NULL_var, cell_, done); }, [] {},
       {"VLXNULLPointer", "ispBaseUnknownOnProduct"}, kTraverseProduct},
      {"no maker's product",
       [&](auto& done) { return VLXTraverseAndExtractCinematicData(H(root_), static_cast<CVlxProductItf*>(nullptr), done); },
       [] {}, {"VLXNULLPointer", "pIProduct"}, kTraverseProduct},
      {"no instance list", product, [&] { cell_->WithholdInstanceList(); }, {"VLXNULLPointer", "pIInstanceList"},
       kTraverseProduct},
      {"an empty instance entry",
       [&](auto& done) { return VLXTraverseAndExtractCinematicData(H(root_), emptyInstance, done); }, [] {},
       {"VLXNULLPointer", "pICurrentInstance"}, kTraverseProduct},
      {"an instance without a product",
       [&](auto& done) { return VLXTraverseAndExtractCinematicData(H(root_), ghost, done); }, [] {},
       {"VLXNULLPointer", "pICurrentProduct"}, kTraverseProduct},
      {"the children list", product,
       [&] { host::PlanFault("QueryInterface(CATIProduct)", {host::Fault::Fail, 2, root_->Self()}); },
       {"VLXQueryInterfaceFailed", "ispLinkableObjectOnProduct", "CATIProduct"}, nullptr},
      {"a child's instance name", product,
       [&] { host::PlanFault("QueryInterface(CATIProduct)", {host::Fault::Fail, 1, arm_->Self()}); },
       {"VLXQueryInterfaceFailed", "ispBaseUnknownOnProduct", "CATIProduct"}, nullptr},
      {"a child's reference", product,
       [&] { host::PlanFault("CATIProduct::GetReferenceProduct", {host::Fault::Null, 0, gripper_->Self()}); },
       {"VLXNULLPointer", "ispBaseUnknownOnProduct"}, kTraverseProduct},
      {"the gripper's walk fails", product, [&] { gripperModel_->WithholdInstanceList(); },
       {"VLXNULLPointer", "pIInstanceList"}, kTraverseProduct},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FreshRow();
    // A withheld list stays withheld until it is given back, and the model is shared by all rows.
    // Without these two lines the row "no instance list" would make the later walks of cell_ fail
    // too.
    cell_->WithholdInstanceList(false);
    gripperModel_->WithholdInstanceList(false);
    // Drops the lists counted so far, so that the release check at the end of the row speaks of
    // this row alone.
    system_.ForgetLists();
    for (kin::Track* track : {armTrack_, fingerTrack_}) track->Clear();
    std::set<CVlxProductItf*> done;
    // Has to come after the resets above, which would otherwise undo what the row sets up, and
    // before the call that is to meet it.
    row.arrange();
    const VORLIX_ERROR result = row.call(done);
    host::ClearFaults();
    ASSERT_FALSE(result.IsNull());
    if (row.function) {
      ExpectFailure(result, row.expected, row.function);
    } else {
      EXPECT_EQ(Describe(result), row.expected);
    }
    EXPECT_TRUE(system_.EveryListReleasedOnce());
    EXPECT_TRUE(noList.EveryListReleasedOnce());
    EXPECT_TRUE(emptyEntry.EveryListReleasedOnce());
  }
  // Work done before a failure stays: the cell's samples and the set's products.
  EXPECT_EQ(armTrack_->Size(), 3u);
  FreshRow();
  std::set<CVlxProductItf*> done;
  // The arm is the cell's first instance, so its walk fails before the gripper's turn comes.
  armModel_->WithholdInstanceList();
  EXPECT_THAT(Describe(VLXTraverseAndExtractCinematicData(H(root_), cell_, done)),
              ElementsAre("VLXNULLPointer", "pIInstanceList"));
  // gripperModel_ is still withheld from the last row and would give the same record, so it is the
  // set that shows where the walk ended: at the arm, with the gripper not reached.
  EXPECT_EQ(done, (std::set<CVlxProductItf*>{cell_, armModel_}));
  // An extraction that fails leaves the product in the set, and its instances unasked.
  FreshRow();
  system_.ForgetLists();
  done.clear();
  // Bare has no replays while the cell's document has two, so the extraction fails at the first of
  // them.
  EXPECT_THAT(Describe(VLXTraverseAndExtractCinematicData(H(root_), system_.AddProduct(u"Bare"), done)),
              ElementsAre("VLXNULLPointer", "pIVorlixReplay"));
  EXPECT_EQ(done.size(), 1u);
  EXPECT_EQ(system_.ListsGiven(), 0u);
}

// ---- a multi-file assembly from disk --------------------------------------------------------

TEST_F(CinematicTest, TheReplaysOfAnAssemblySavedInFilesArriveSampleForSample) {
  const TemporaryFolder folder("vlx-cinematic");
  // The gripper's own document moves its finger, with many samples.
  host::Product* finger = gripperRoot_->AddInstance("Finger.1", gripperDoc_->NewProduct("Finger"));
  host::ReplayChannel* grip = gripperDoc_->AddReplay("Grip.1")->AddProductMove(finger);
  // Steps such as 0.01 have no exact binary form, so a file that kept too few digits would change
  // the times and fail the comparison below.
  for (int k = 0; k < 500; ++k) grip->AddSample(k * 0.01, ValuesOf(4, k));
  const std::string gripperFile = (folder / "Gripper.json").string();
  const std::string cellFile = (folder / "Cell.json").string();
  if (!session_.SaveFile(gripperDoc_, gripperFile) || !session_.SaveFile(cellDoc_, cellFile))
    GTEST_SKIP() << "the host cannot write files here: " << session_.LastSaveDiagnostic();
  // What was saved, sample by sample, to compare with.
  std::vector<std::vector<double>> saved;
  // The samples are copied because the session is cleared below. The order matters as well: the
  // comparison pairs the lists by position, so the cell's three channels come first and the
  // gripper's one after them. The channel of another kind is left out, as it has no track to
  // arrive in.
  for (const host::Document* document : {cellDoc_, gripperDoc_})
    for (const auto& replay : document->Replays())
      for (const auto& channel : replay->Channels())
        if (channel->IsProductMove()) saved.push_back(channel->Samples());
  // From here on the test may use only what comes back from the files: the fixture's documents and
  // the products and channels in them belonged to the session just cleared.
  session_.Clear();

  // The test opens the cell's file alone; the gripper's samples can arrive only if the host
  // follows the cell's reference to the other file.
  host::Document* opened = session_.OpenFile(cellFile);
  ASSERT_NE(opened, nullptr) << session_.LastOpenDiagnostic();
  // model keeps the system alive until the end of the test; the traversal below only borrows a
  // plain pointer to it.
  kin::AssemblyModel model = kin::ModelOfAssembly(*RootOf(opened));
  EXPECT_THAT(Describe(VLXTraverseAndExtractCinematicData(H(RootOf(opened)), model.system.get())), ElementsAre());
  std::vector<std::vector<double>> extracted;
  // Gathers the tracks in the model's own order, which has to match the order of saved. Products
  // that follow no channel, such as the arm and the finger, add nothing, so 3 + 1 = 4 lists are
  // expected.
  for (const kin::Product* product : model.system->Products())
    for (const auto& replay : product->Replays())
      for (const auto& [counterpart, track] : replay->Tracks()) extracted.push_back(track->Data());
  // Both loops index the two sides together, so the number of channels here and each channel's
  // length below are asserted before any value is read.
  ASSERT_EQ(extracted.size(), saved.size());
  for (std::size_t c = 0; c < saved.size(); ++c) {
    ASSERT_EQ(extracted[c].size(), saved[c].size()) << "channel " << c;
    for (std::size_t i = 0; i < saved[c].size(); ++i)
      ASSERT_TRUE(SameBits(extracted[c][i], saved[c][i])) << "channel " << c << " value " << i;
  }
  EXPECT_TRUE(model.system->EveryListReleasedOnce());
}

}  // namespace
}  // namespace vlx::test
