#include <gmock/gmock.h>

#include "LeakCheckedTest.h"
#include "RecordMatchers.h"
#include "VLXCommonDocumentAccess.h"

namespace vlx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DocumentIsReadOnlyTest : public LeakCheckedTest {
 protected:
  host::Document* doc_ = host::CurrentSession().NewDocument("CATPart", "/data/Bracket.CATPart");
  host::Feature* feature_ = doc_->NewFeature("Pad.1");
};

TEST_F(DocumentIsReadOnlyTest, AnswersTheOwningDocumentsState) {
  for (bool readOnly : {false, true}) {
    doc_->SetReadOnly(readOnly);
    bool answer = !readOnly;
    VORLIX_ERROR result = VLXDocumentIsReadOnly(CATBaseUnknown_var(feature_->Self()), answer);
    EXPECT_TRUE(result.IsNull());
    EXPECT_EQ(answer, readOnly);
  }
}

}  // namespace
}  // namespace vlx::test
