// Replays in document files: samples survive a save and a reopen bit for bit (negative
// zero, subnormals, 17-digit values), a value JSON cannot hold is refused at save with
// its reason, and malformed replays are refused with theirs.
#include <gmock/gmock.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "HostDocumentFile.h"
#include "LeakCheckedTest.h"

namespace vlx::test {
namespace {

using ::testing::HasSubstr;

// Passes one small assembly with a replay through the document file's text form and checks what
// returns or why it is refused. Cell builds that document, and each test picks the one value it
// wants to vary. The round trip goes through a string, Text producing it and Read parsing it,
// while Unwritable gives the reason a document cannot be saved. The last test leaves the text form
// aside and reaches the same replay through its CATIReplayFactory interface.
class ReplayFileTest : public LeakCheckedTest {};

// The odd value ends up at samples[0][11]: index 0 of a sample is its time, the twelve values
// follow at 1 to 12, and this is the eleventh of them.
host::Document* Cell(host::Session& session, double oddValue) {
  host::Document* doc = session.NewProductDocument("Cell", "/tmp/Cell.json");
  auto* root = dynamic_cast<host::Product*>(doc->Roots().at(0).get());
  host::Product* arm = root->AddInstance("Arm.1", doc->NewProduct("Arm"));
  host::Replay* replay = doc->AddReplay("Replay.1");
  host::ReplayChannel* channel = replay->AddProductMove(arm);
  channel->AddSample(0.1, {-0.0, std::numeric_limits<double>::denorm_min(), 1.0 / 3.0, 1e308, -2.5e-300, 0, 1, 2, 3,
                           123456789.123456789, oddValue, 0.30000000000000004});
  // The time is a double like the others and must keep its sign too. It is also earlier than the
  // 0.1 before it, so reading back may not insist on rising times.
  channel->AddSample(-0.0, {});
  replay->AddOtherChannel();
  return doc;
}

TEST_F(ReplayFileTest, SamplesReadBackBitForBit) {
  host::Document* doc = Cell(host::CurrentSession(), 9.109383701528e-31);
  std::string diagnostic;
  const host::Ref<host::Document> read =
      host::file::Read(host::file::Text(*doc), "Cell.json", CATUnicodeString("/tmp/Cell.json"), diagnostic);
  ASSERT_TRUE(read) << diagnostic;
  ASSERT_EQ(read->Replays().size(), 1u);
  const host::Replay& replay = *read->Replays().front();
  EXPECT_EQ(replay.Alias(), "Replay.1");
  ASSERT_EQ(replay.Channels().size(), 2u);
  EXPECT_FALSE(replay.Channels()[1]->IsProductMove());
  const host::ReplayChannel& channel = *replay.Channels()[0];
  // The text names the moved product by its instance name, and Read has to resolve that name to an
  // instance of the document it has just built.
  ASSERT_NE(channel.Moved(), nullptr);
  EXPECT_EQ(channel.Moved()->InstanceName().Bytes(), "Arm.1");
  const std::vector<double>& expected = doc->Replays().front()->Channels()[0]->Samples();
  ASSERT_EQ(channel.Samples().size(), expected.size());
  // Comparing the bits catches a -0.0 that came back as 0.0, which a plain comparison of doubles
  // would let through.
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(channel.Samples()[i]), std::bit_cast<std::uint64_t>(expected[i])) << i;
}

TEST_F(ReplayFileTest, ValuesJsonCannotHoldAreRefusedAtSave) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    // Each round builds the same document under the same storage name, so the previous one is
    // dropped first.
    host::CurrentSession().Clear();
    host::Document* doc = Cell(host::CurrentSession(), bad);
    EXPECT_THAT(host::file::Unwritable(*doc), HasSubstr("replays[0].channels[0].samples[0][11]"));
    EXPECT_THAT(host::file::Unwritable(*doc), HasSubstr("which a document file cannot hold"));
  }
}

TEST_F(ReplayFileTest, MalformedReplaysAreRefusedWithTheirReason) {
  // The head leaves the outer object open: each row supplies the value of "replays" and the
  // closing brace is added at the call. It defines Arm.1 and no other instance, which is why a
  // move of Leg.1 cannot be resolved.
  const std::string head =
      R"({"format": "vlx-document", "version": 1, "class": "CATProduct", "root": {"partNumber": "Cell",
          "children": [{"instance": "Arm.1", "component": {"partNumber": "Arm"}}]}, "replays": )";
  // A well-formed sample, time 0 and then an identity placement, so the row using it can only be
  // refused for the kind of its channel.
  const std::string sample = "[0, 1,0,0, 0,1,0, 0,0,1, 0,0,0]";
  // Sample indexes count the time as 0. In the row with 2e308 the rotation fills 1 to 9, so the
  // first translation number is at 10; the largest double is about 1.8e308.
  const std::pair<std::string, std::string> rows[] = {
      {R"([{"channels": []}])", "replays[0]: missing member \"alias\""},
      {R"([{"alias": "R", "channels": [{"productMove": "Leg.1"}]}])", "no product of the document is named \"Leg.1\""},
      {R"([{"alias": "R", "channels": [{"productMove": "Arm.1", "samples": [[0, 1]]}]}])",
       "a sample holds the time and 12 values, not 2 numbers"},
      {R"([{"alias": "R", "channels": [{"productMove": "Arm.1", "samples": [[0, 1,0,0, 0,1,0, 0,0,1, 0,0,"x"]]}]}])",
       "samples[0][12]: expected a number, found a string"},
      // Too large for a double: it would read as an infinity that no file can hold.
      {R"([{"alias": "R", "channels": [{"productMove": "Arm.1", "samples": [[0, 1,0,0, 0,1,0, 0,0,1, 2e308,0,0]]}]}])",
       "samples[0][10]: the number is not finite"},
      {R"([{"alias": "R", "channels": [{"kind": "other", "samples": [)" + sample + "]}]}]",
       "only a product-move channel holds samples"},
      {R"([{"alias": "R", "channels": [{"kind": "weld"}]}])", "expected \"other\", found \"weld\""},
      {R"([{"alias": "R", "channels": [{"productMove": "Arm.1", "kind": "other"}]}])", "has no \"kind\""},
      {R"([{"alias": "R", "speed": 2}])", "unknown member \"speed\""},
  };
  for (const auto& [replays, reason] : rows) {
    SCOPED_TRACE(replays);
    // A fresh string for each row keeps an earlier reason from satisfying the check.
    std::string diagnostic;
    EXPECT_FALSE(host::file::Read(head + replays + "}", "Cell.json", CATUnicodeString("/tmp/Cell.json"), diagnostic));
    EXPECT_THAT(diagnostic, HasSubstr(reason));
  }
}

TEST_F(ReplayFileTest, TheReplayFactoryListsEveryReplayWithAReferenceAndCanBeWithheld) {
  host::Document* doc = Cell(host::CurrentSession(), 1);
  CATIReplayFactory_var factory(CATBaseUnknown_var(doc->Self()));
  ASSERT_FALSE(factory.IsNull());
  CATListPtrCATIReplay list;
  EXPECT_EQ(factory->GetReplays(list), S_OK);
  ASSERT_EQ(list.Size(), 1);
  // One reference is the document's own and the other was added for the list, so the caller has to
  // release what GetReplays hands out.
  EXPECT_EQ(host::RefCount(doc->Replays().front()->Self()), 2u);
  // The list is indexed from 1 and holds bare pointers, so the reference is given back by hand.
  list[1]->Release();
  host::Withhold(doc->Self(), IID_CATIReplayFactory);
  // The interface is asked for anew, because withholding shows in a new query: the handle comes
  // out null.
  EXPECT_TRUE(CATIReplayFactory_var(CATBaseUnknown_var(doc->Self())).IsNull());
}

}  // namespace
}  // namespace vlx::test
