#include "Flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vlx::bench {
namespace {

// A command line as a program's main gets it: argv[argc] is null.
struct CommandLine {
  explicit CommandLine(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
    argc = static_cast<int>(words_.size());
  }
  std::vector<std::string> Rest() const { return {pointers_.begin(), pointers_.begin() + argc}; }
  char** argv() { return pointers_.data(); }
  int argc = 0;

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// The flags of the benchmark programs, with what each is set to before the command line.
struct Program {
  long products = 7;
  unsigned long records = 9;
  std::vector<long> files{10, 100};
  bool pairs = false;
  Flags flags;
  Program() {
    flags.Number("products", 1, 1000, products);
    flags.Number("records", 1ul, 100ul, records);
    flags.Numbers("files", 2, 100000, files, "files", true);
    flags.Switch("vlx_pairs", pairs);
  }
};

TEST(FlagsTest, GivenFlagsAreSetAndTakenOutTheOthersKeptInOrder) {
  Program program;
  CommandLine line({"bench", "--benchmark_filter=x", "--products=250", "--files=3,30,300", "--vlx_pairs",
                    "--records=100", "--productsx=1", "extra"});
  ASSERT_TRUE(program.flags.Take(line.argc, line.argv()));
  EXPECT_EQ(program.products, 250);
  EXPECT_EQ(program.records, 100u);
  EXPECT_EQ(program.files, (std::vector<long>{3, 30, 300}));
  EXPECT_TRUE(program.pairs);
  EXPECT_EQ(line.Rest(), (std::vector<std::string>{"bench", "--benchmark_filter=x", "--productsx=1", "extra"}));
  EXPECT_EQ(line.argv()[line.argc], nullptr);
}

TEST(FlagsTest, FlagsNotGivenKeepTheirValues) {
  Program program;
  CommandLine line({"bench"});
  ASSERT_TRUE(program.flags.Take(line.argc, line.argv()));
  EXPECT_EQ(program.products, 7);
  EXPECT_EQ(program.records, 9u);
  EXPECT_EQ(program.files, (std::vector<long>{10, 100}));
  EXPECT_FALSE(program.pairs);
  EXPECT_EQ(line.argc, 1);
}

// Each refused value leaves every flag as it was, also one given before it.
TEST(FlagsTest, RefusedValuesSetNothing) {
  for (const char* refused : {"--products=0", "--products=1001", "--products=", "--products=12x", "--products=-5",
                              "--records=-1", "--records=101", "--files=30,3", "--files=3,3", "--files=1,10",
                              "--files=", "--files=3,,30", "--files=3,", "--vlx_pairs=1"}) {
    SCOPED_TRACE(refused);
    Program program;
    CommandLine line({"bench", "--products=5", refused});
    if (std::string(refused) == "--vlx_pairs=1") {
      // Not the switch: left for the benchmark library, which refuses it.
      ASSERT_TRUE(program.flags.Take(line.argc, line.argv()));
      EXPECT_FALSE(program.pairs);
      continue;
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(program.flags.Take(line.argc, line.argv()));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(program.products, 7);
    EXPECT_EQ(program.records, 9u);
    EXPECT_EQ(program.files, (std::vector<long>{10, 100}));
    EXPECT_NE(said.find(std::string(refused).substr(0, std::string(refused).find('=')) + ": "), std::string::npos)
        << said;
  }
}

TEST(FlagsTest, RefusalSaysWhatTheFlagTakes) {
  Program program;
  CommandLine line({"bench", "--files=9,8"});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(program.flags.Take(line.argc, line.argv()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "--files: a list of numbers of files from 2 to 100000, in increasing order\n");
}

}  // namespace
}  // namespace vlx::bench
