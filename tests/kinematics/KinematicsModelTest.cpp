// The in-memory kinematics model: tracks keep samples contiguously and in order, the
// exports read back bit for bit (negative zero included), lists count their releases.
#include <gmock/gmock.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "HostExactJson.h"
#include "VLXKinematicsModel.h"

namespace vlx::kin {
namespace {

// One value for each of a sample's 13 arguments: the time first, then the twelve position values.
// Negative zero tells a bit comparison from ==, 0.30000000000000004 needs all 17 digits, and 1 and
// 42 are whole numbers that the JSON test still reads with as_double, so they must come back as
// doubles.
const std::vector<double> kOdd = {-0.0, std::numeric_limits<double>::denorm_min(), 1.0 / 3.0, 1e308, -2.5e-300,
                                  0.30000000000000004, 1, 123456789.123456789, 5e-324, -1.7976931348623157e308,
                                  2.2250738585072014e-308, 42, 0.1};

// With == a negative zero that lost its sign would still pass, since -0.0 == 0.0.
bool Same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Fills the caller's system and hands it back, so a test can chain the export onto the call. The
// product's name holds a comma and quotes to exercise the quoting.
System& Model(System& system) {
  Product* cell = system.AddProduct(u"Cell, \"the\" one");
  Track* track = cell->AddReplay(u"Replay.1")->AddTrack(cell->AddCounterpart(u"Arm.1"));
  track->Reserve(2);
  // Taken after Reserve(2) and before the first sample, so a reallocation in either AddSample
  // would move the data and show below.
  const double* before = track->Data().data();
  track->AddSample(kOdd[0], kOdd[1], kOdd[2], kOdd[3], kOdd[4], kOdd[5], kOdd[6], kOdd[7], kOdd[8], kOdd[9], kOdd[10],
                   kOdd[11], kOdd[12]);
  track->AddSample(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
  EXPECT_EQ(track->Data().data(), before) << "no allocation after Reserve";
  return system;
}

TEST(KinematicsModelTest, TracksKeepSamplesInOrderContiguously) {
  System system;
  Model(system);
  const Track& track = *system.Products().front()->Replays().front()->Tracks().front().second;
  ASSERT_EQ(track.Size(), 2u);
  EXPECT_TRUE(Same(track.Time(0), -0.0));
  // Values leaves the time out: index 11 is the last position value, which was AddSample's 13th
  // argument.
  EXPECT_EQ(track.Values(1)[11], 13);
  EXPECT_EQ(track.Data().size(), 26u);
}

TEST(KinematicsModelTest, CsvReadsBackBitForBit) {
  System system;
  std::istringstream csv(Model(system).Csv());
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line.substr(0, 40), "product,replay,counterpart,sample,time,v");
  std::getline(csv, line);
  // A quote inside a quoted field is doubled. rfind from position 0 can match only at the start of
  // the line, so this is a prefix test.
  EXPECT_EQ(line.rfind("\"Cell, \"\"the\"\" one\",\"Replay.1\",\"Arm.1\",0,", 0), 0u) << line;
  std::vector<double> values;
  std::size_t at = line.size();
  // Steps back over 13 commas from the end of the line, because the quoted product name holds a
  // comma of its own and counting from the front would be off by one. The loop ends on the comma
  // before the time.
  for (int k = 0; k < 13; ++k) at = line.rfind(',', at - 1);
  for (std::size_t from = at + 1; from <= line.size();) {
    // After the last value find gives npos, which min cuts to the line's length; from then becomes
    // length + 1 and the loop ends.
    const std::size_t end = std::min(line.find(',', from), line.size());
    double v = 0;
    std::from_chars(line.data() + from, line.data() + end, v);
    values.push_back(v);
    from = end + 1;
  }
  ASSERT_EQ(values.size(), kOdd.size());
  for (std::size_t i = 0; i < kOdd.size(); ++i) EXPECT_TRUE(Same(values[i], kOdd[i])) << i;
}

TEST(KinematicsModelTest, JsonReadsBackBitForBitAndNamesWhatItCannotHold) {
  System system;
  Model(system);
  boost::json::parse_options options;
  host::file::ExactParser parser(options);
  parser.reset({});
  const std::string text = system.Json();
  boost::json::error_code error;
  parser.write(text.data(), text.size(), error);
  ASSERT_FALSE(error) << text;
  const boost::json::value value = parser.release();
  const auto& sample = value.at("products").at(0).at("replays").at(0).at("tracks").at(0).at("samples").at(0).as_array();
  ASSERT_EQ(sample.size(), kOdd.size());
  for (std::size_t i = 0; i < kOdd.size(); ++i) EXPECT_TRUE(Same(sample[i].as_double(), kOdd[i])) << i;
  // JSON has no literal for NaN or infinity, so with true the text comes as a quoted string; with
  // false it is bare.
  EXPECT_EQ(DoubleText(std::numeric_limits<double>::quiet_NaN(), true), "\"NaN\"");
  EXPECT_EQ(DoubleText(-std::numeric_limits<double>::infinity(), false), "-inf");
}

TEST(KinematicsModelTest, ListsCountTheirReleases) {
  System system;
  Product* cell = system.AddProduct(u"Cell");
  cell->AddInstance(u"Arm.1", system.AddProduct(u"Arm"));
  CVlxListItf* products = system.GetProductList();
  CVlxListItf* instances = cell->GetInstanceList();
  EXPECT_EQ(products->Size(), 2u);
  EXPECT_EQ(static_cast<CVlxInstanceItf*>(instances->At(0))->GetName(), u"Arm.1");
  products->Release();
  EXPECT_FALSE(system.EveryListReleasedOnce());
  instances->Release();
  EXPECT_TRUE(system.EveryListReleasedOnce());
  // A second release of the same list: "once" no longer holds, and the total is 1 + 2 = 3. The
  // list has to outlive its first release for this call to be valid.
  instances->Release();
  EXPECT_FALSE(system.EveryListReleasedOnce());
  EXPECT_EQ(system.ListReleases(), 3);
}

}  // namespace
}  // namespace vlx::kin
