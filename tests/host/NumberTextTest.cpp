// The text of the numbers a document file holds, which stored files depend on byte for
// byte: a sample's number is its shortest text with a fraction or an exponent, a
// position's is a whole number as an integer and any other as its shortest digits with an
// "E" exponent. Both come from one number writer; this pins the two forms.
#include <gmock/gmock.h>

#include <cfloat>
#include <string>

#include "HostDocumentFile.h"
#include "LeakCheckedTest.h"

namespace vlx::test {
namespace {

using ::testing::HasSubstr;

class NumberTextTest : public LeakCheckedTest {};

struct Case {
  double number;
  const char* position;  // as a position's translation
  const char* sample;    // as a sample's value
};

const Case kCases[] = {
    {0.0, "0", "0.0"},
    {-0.0, "-0E0", "-0.0"},
    {1.0, "1", "1.0"},
    {-20.0, "-20", "-20.0"},
    {0.5, "5E-1", "0.5"},
    {10.5, "1.05E1", "10.5"},
    {1.0 / 3.0, "3.333333333333333E-1", "0.3333333333333333"},
    {-2.5e-8, "-2.5E-8", "-2.5e-08"},
    {1e22, "1E22", "1e+22"},
    {9007199254740992.0, "9.007199254740992E15", "9007199254740992.0"},  // 2^53: no longer an integer's text
    {9007199254740991.0, "9007199254740991", "9007199254740991.0"},
    {5e-324, "5E-324", "5e-324"},
    {DBL_MAX, "1.7976931348623157E308", "1.7976931348623157e+308"},
    {123456789012345678.0, "1.2345678901234568E17", "123456789012345680.0"},
};

// The document's text with number as the x translation of one child and as the first
// value of one sample.
std::string TextWith(double number) {
  host::Session& session = host::CurrentSession();
  session.Clear();
  host::Document* doc = session.NewProductDocument("Cell", "/tmp/Cell.json");
  auto* root = dynamic_cast<host::Product*>(doc->Roots().at(0).get());
  host::Product* arm = root->AddInstance("Arm.1", doc->NewProduct("Arm"));
  arm->SetPlacement({0, 1, 0, -1, 0, 0, 0, 0, 1, number, 2, 3});
  doc->AddReplay("Replay.1")->AddProductMove(arm)->AddSample(7, {number, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  return host::file::Text(*doc);
}

TEST_F(NumberTextTest, PositionsAndSamplesKeepTheirForms) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.position);
    const std::string text = TextWith(c.number);
    EXPECT_THAT(text, HasSubstr(std::string("\"position\": [0, 1, 0, -1, 0, 0, 0, 0, 1, ") + c.position + ", 2, 3]"));
    EXPECT_THAT(text, HasSubstr(std::string("[7.0, ") + c.sample + ", 0.0, 0.0, 0.0, 1.0, "));
    std::string diagnostic;
    const host::Ref<host::Document> again =
        host::file::Read(text, "Cell.json", CATUnicodeString("/tmp/Cell.json"), diagnostic);
    ASSERT_TRUE(again) << diagnostic;
    EXPECT_EQ(host::file::Text(*again), text);
  }
  host::CurrentSession().Clear();
}

}  // namespace
}  // namespace vlx::test
