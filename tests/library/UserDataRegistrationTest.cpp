// Loading the library makes the user-data classes known to the data-model factory:
// each of its four units registers both, the record first.
#include <gmock/gmock.h>

#include <vector>

#include "DSV5UserData"
#include "LeakCheckedTest.h"

namespace vlx::test {
namespace {

class UserDataRegistrationTest : public LeakCheckedTest {
 protected:
  // Runs after the test body has returned, so its locals record and collection are already
  // released and any block still counted was left behind.
  ~UserDataRegistrationTest() override { EXPECT_EQ(Vorlix::Memory::LiveBlocks(), 0u); }
};

TEST_F(UserDataRegistrationTest, EachUnitRegistersBothClassesAtLoad) {
  // The calls are compared as an ordered list with repeats kept: eight names, the pair four times
  // over. A set would hide a unit that registered nothing.
  std::vector<std::string> calls;
  for (const Vorlix::String& name : Vorlix::DM::Factory::Registrations()) calls.push_back(name.Str());
  std::vector<std::string> expected;
  for (int unit = 0; unit < 4; ++unit) {
    expected.push_back("DUserData");
    expected.push_back("DUserDataCollection");
  }
  EXPECT_EQ(calls, expected);

  const auto record = Vorlix::DM::Factory::Create("DUserData");
  // Asserted, because the lines after it dereference the object and a null one would end the whole
  // program instead of this test.
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetClassName(), Vorlix::String("DUserData"));
  EXPECT_EQ(static_cast<const Vorlix::DM::DUserData&>(*record).Name(), Vorlix::String());
  EXPECT_FALSE(static_cast<const Vorlix::DM::DUserData&>(*record).UserData());

  const auto collection = Vorlix::DM::Factory::Create("DUserDataCollection");
  ASSERT_TRUE(collection);
  EXPECT_EQ(collection->GetClassName(), Vorlix::String("DUserDataCollection"));
  EXPECT_EQ(static_cast<const Vorlix::DM::DUserDataCollection&>(*collection).Count(), 0u);
}

}  // namespace
}  // namespace vlx::test
