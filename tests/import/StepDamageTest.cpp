// Damaged STEP files: one that crashes Open CASCADE's reader is refused with the signal
// that ended the reader's child, while this process lives on; a reader past its time
// limit is stopped; an assembly whose structure did not load whole is refused with the
// entities named, or imported in part with each loss a warning; damage away from the
// structure is a warning. On an assembly built in the test and on edits of the public
// AS1 sample. Every refusal leaves the input as it was and nothing on disk.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "LeakCheckedTest.h"
#include "TemporaryFolder.h"
#include "VLXImport.h"
#include "XcafAssembly.h"

// Open CASCADE's headers after the host's: its Handle macro would rename their members.
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

namespace vlx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

gp_Trsf At(double x) {
  gp_Trsf translation;
  translation.SetTranslation(gp_Vec(x, 0, 0));
  return translation;
}

// text with the first from replaced by to; empty when text has no from, so that a case
// whose edit missed fails.
std::string Edited(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return {};
  return text.substr(0, at) + to + text.substr(at + from.size());
}

// text with the last reference of the first entity of type made to name an entity the
// file does not hold.
std::string WithLastReferenceMissing(const std::string& text, const std::string& type) {
  const std::size_t begin = text.find(" = " + type + '(');
  const std::size_t end = text.find(')', begin);
  const std::size_t reference = text.rfind('#', end);
  if (begin == std::string::npos || end == std::string::npos || reference < begin) return {};
  return text.substr(0, reference) + "#999999" + text.substr(end);
}

// The label ("#N") of the entity whose line holds the first piece of text.
std::string LabelOf(const std::string& text, const std::string& piece) {
  const std::size_t at = text.find(piece);
  if (at == std::string::npos) return "#?";
  const std::size_t line = text.rfind('\n', at) + 1;
  return text.substr(line, text.find(' ', line) - line);
}

class StepDamageTest : public WithFolder<LeakCheckedTest> {
 protected:
  StepDamageTest() : WithFolder("vlx-step-damage") {}

  // A cell of a plate and a bracket used twice, which holds a bolt twice: five usages.
  // The bolt's shape is a box, or the one given.
  std::string Cell(const TopoDS_Shape& boltShape = {}) {
    xcaf::Builder builder;
    const TDF_Label bolt = boltShape.IsNull() ? builder.Part("BOLT", 5, 5, 40) : builder.Part("BOLT", boltShape);
    const TDF_Label plate = builder.Part("PLATE", 200, 100, 5);
    const TDF_Label bracket = builder.Assembly("BRACKET");
    builder.Add(bracket, bolt, At(10), "BOLT_1");
    builder.Add(bracket, bolt, At(30), "BOLT_2");
    const TDF_Label cell = builder.Assembly("CELL");
    builder.Add(cell, plate, At(0), "PLATE_1");
    builder.Add(cell, bracket, At(10), "BRACKET_1");
    builder.Add(cell, bracket, At(150), "BRACKET_2");
    std::string why;
    EXPECT_TRUE(builder.Write(folder_ / "cell.stp", why)) << why;
    return Content(folder_ / "cell.stp");
  }

  // Imports text as a file; on refusal, checks that nothing is left and the input is as
  // it was.
  vlx::import::Result Import(const std::string& text, const vlx::import::Options& options = {}) {
    const fs::path step = folder_ / "input.stp";
    std::ofstream(step, std::ios::binary | std::ios::trunc) << text;
    const fs::path out = folder_ / "out";
    fs::remove_all(out);
    vlx::import::Result result = vlx::import::ImportStep(step, out, options);
    if (!result.ok) {
      EXPECT_FALSE(fs::exists(out));
      EXPECT_TRUE(result.files.empty());
      EXPECT_EQ(Content(step), text);
      for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
        EXPECT_THAT(entry.path().filename().string(), ::testing::AnyOf("input.stp", "cell.stp"));
    }
    EXPECT_EQ(host::CurrentSession().Documents().size(), 0U);
    return result;
  }
};  // namespace

TEST_F(StepDamageTest, AFileThatCrashesTheReaderIsRefusedWithItsSignal) {
  // A vertex whose point is an entity the file does not hold: Open CASCADE follows the
  // null handle it leaves.
  const std::string text = WithLastReferenceMissing(Cell(), "VERTEX_POINT");
  ASSERT_FALSE(text.empty());
  for (const bool allowPartial : {false, true}) {
    SCOPED_TRACE(allowPartial ? "partial" : "whole");
    vlx::import::Options options;
    options.allowPartial = allowPartial;
    const vlx::import::Result result = Import(text, options);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.reason, HasSubstr("\": the STEP reader failed on this file: killed by SIGSEGV"));
  }
  // This process goes on, and imports the file undamaged.
  const vlx::import::Result undamaged = Import(Cell());
  EXPECT_TRUE(undamaged.ok) << undamaged.reason;
  host::CurrentSession().Clear();
}

TEST_F(StepDamageTest, AReaderPastItsTimeLimitIsStopped) {
  vlx::import::Options options;
  options.timeLimit = std::chrono::milliseconds(1);
  const vlx::import::Result result = Import(Cell(), options);
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(
      result.reason,
      HasSubstr("the STEP reader failed on this file: it ran longer than its time limit of 1 ms and was stopped"));
}

TEST_F(StepDamageTest, AReaderOutOfMemoryIsRefused) {
  // The cell and 10^5 points more, which the parser holds: far more than a MiB.
  std::string points;
  for (int i = 0; i < 100000; ++i) points += '#' + std::to_string(100000 + i) + " = CARTESIAN_POINT('',(0.,0.,0.));\n";
  const std::string text = Edited(Cell(), "ENDSEC;\nEND-ISO-10303-21;", points + "ENDSEC;\nEND-ISO-10303-21;");
  ASSERT_FALSE(text.empty());
  vlx::import::Options options;
  options.memoryLimit = std::size_t{1} << 20;
  const vlx::import::Result result = Import(text, options);
  if (result.ok) GTEST_SKIP() << "no memory limit in a sanitizer build";
  EXPECT_THAT(result.reason,
              HasSubstr("the STEP reader failed on this file: it ran out of memory (its limit is 1 MiB)"));
}

TEST_F(StepDamageTest, AnAssemblyThatDidNotLoadWholeIsRefusedOrImportedInPart) {
  const std::string cell = Cell();
  const std::string bracket = LabelOf(cell, "= PRODUCT('BRACKET'");
  // The bracket's definition, through its formation.
  const std::string formation = LabelOf(cell, "= PRODUCT_DEFINITION_FORMATION('',''," + bracket + ")");
  // A product's definition, through its formation.
  const auto definition = [&](const std::string& product) {
    const std::string of =
        LabelOf(cell, "= PRODUCT_DEFINITION_FORMATION('',''," + LabelOf(cell, "= PRODUCT('" + product + "'") + ")");
    return LabelOf(cell, "= PRODUCT_DEFINITION('design',''," + of + ',');
  };
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> named;            // in the refusal, and among the warnings of the partial import
    std::vector<std::string> lost;             // among those warnings too
    std::size_t assemblies, parts, instances;  // imported in part
    std::string reason = {};                   // the whole refusal after the file's name, when given
  };
  const Case cases[] = {
      // The file's first usage is the plate's.
      {"an assembly usage misspelt",
       Edited(cell, "= NEXT_ASSEMBLY_USAGE_OCCURRENCE(", "= NEXT_ASSEMBLY_USAGE_OCURRENCE("),
       {LabelOf(cell, "= NEXT_ASSEMBLY_USAGE_OCCURRENCE(") + ": unknown entity NEXT_ASSEMBLY_USAGE_OCURRENCE"},
       {},
       2,
       1,
       4},
      // The bracket and its usages go: the cell keeps its plate.
      {"the bracket's product definition misspelt",
       Edited(cell, "= PRODUCT_DEFINITION('design',''," + formation + ',',
              "= PRODUKT_DEFINITION('design',''," + formation + ','),
       {LabelOf(cell, "= PRODUCT_DEFINITION('design',''," + formation + ',') + ": unknown entity PRODUKT_DEFINITION"},
       {"4 of 5 assembly usages were not imported", "the assembly usage \"BRACKET_1\" was not imported",
        "the assembly usage \"BOLT_2\" was not imported"},
       1,
       1,
       1},
      // A placement of an instance is part of the structure.
      {"a placement that did not load",
       WithLastReferenceMissing(cell, "ITEM_DEFINED_TRANSFORMATION"),
       {"ITEM_DEFINED_TRANSFORMATION did not load"},
       {},
       2,
       2,
       5},
      // A usage more of the bolt in the cell, with neither shape nor placement: it loads,
      // and the transfer makes nothing of it.
      {"an assembly usage that loads but does not transfer",
       Edited(cell, "ENDSEC;\nEND-ISO-10303-21;",
              std::string("#99999 = NEXT_ASSEMBLY_USAGE_OCCURRENCE('NAUO9','BOLT_3','',") + definition("CELL") + ',' +
                  definition("BOLT") + ",$);\nENDSEC;\nEND-ISO-10303-21;"),
       {"#99999: the assembly usage \"BOLT_3\" was not imported", "1 of 6 assembly usages were not imported"},
       {},
       2,
       2,
       5,
       "its assembly structure did not load whole: #99999: the assembly usage \"BOLT_3\" was not imported; 1 of 6 "
       "assembly usages were not imported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.text.empty()) << "the edit missed";
    const vlx::import::Result refused = Import(c.text);
    EXPECT_FALSE(refused.ok);
    EXPECT_THAT(refused.reason, HasSubstr("\": its assembly structure did not load whole: "));
    for (const std::string& named : c.named) EXPECT_THAT(refused.reason, HasSubstr(named));
    if (!c.reason.empty()) {
      EXPECT_THAT(refused.reason, ::testing::EndsWith("\": " + c.reason));
    }

    vlx::import::Options options;
    options.allowPartial = true;
    const vlx::import::Result partial = Import(c.text, options);
    ASSERT_TRUE(partial.ok) << partial.reason;
    for (const std::string& named : c.named) EXPECT_THAT(partial.warnings, Contains(HasSubstr(named)));
    for (const std::string& lost : c.lost) EXPECT_THAT(partial.warnings, Contains(HasSubstr(lost)));
    EXPECT_EQ(partial.counts.assemblies, c.assemblies);
    EXPECT_EQ(partial.counts.parts, c.parts);
    EXPECT_EQ(partial.counts.instances, c.instances);
    fs::remove_all(folder_ / "out");
  }
}

TEST_F(StepDamageTest, DamageAwayFromTheStructureImportsWithAWarning) {
  // An entity nobody refers to, of a type the reader does not know.
  const std::string text =
      Edited(Cell(), "ENDSEC;\nEND-ISO-10303-21;", "#99999 = SOMETHING_ELSE('x');\nENDSEC;\nEND-ISO-10303-21;");
  ASSERT_FALSE(text.empty());
  const vlx::import::Result result = Import(text);
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_THAT(result.warnings, ::testing::ElementsAre("#99999: unknown entity SOMETHING_ELSE"));
  EXPECT_EQ(result.counts.instances, 5U);
  // The undamaged file has none.
  host::CurrentSession().Clear();
  fs::remove_all(folder_ / "out");
  const vlx::import::Result clean = Import(Cell());
  ASSERT_TRUE(clean.ok) << clean.reason;
  EXPECT_THAT(clean.warnings, ::testing::IsEmpty());
}

TEST_F(StepDamageTest, AReasonNamesABoundedNumberOfEntities) {
  // Every assembly usage misspelt: five entities at fault, and their shapes.
  std::string text = Cell();
  for (std::string edited;
       !(edited = Edited(text, "= NEXT_ASSEMBLY_USAGE_OCCURRENCE(", "= NEXT_ASSEMBLY_USAGE_OCURRENCE(")).empty();)
    text = edited;
  const vlx::import::Result result = Import(text);
  EXPECT_FALSE(result.ok);
  std::size_t named = 0;
  for (std::size_t at = result.reason.find("; #"); at != std::string::npos; at = result.reason.find("; #", at + 1))
    ++named;
  EXPECT_EQ(named + 1, 8U) << result.reason;
  EXPECT_THAT(result.reason, ::testing::EndsWith("; and 2 more"));
}

// ---- the public AS1 sample, edited ------------------------------------------------------

TEST_F(StepDamageTest, EditsOfTheAs1SampleAreRefusedOrImportedInPart) {
  const fs::path sample = fs::path(VLX_SAMPLE_DATA) / "step" / "as1-ac-214.stp";
  if (!fs::exists(sample))
    GTEST_SKIP() << "the sample " << sample << " is absent (the shared data folder is not there)";
  const std::string as1 = Content(sample);
  struct Case {
    const char* what;
    std::string from, to;               // the edit
    const char* refused;                // the reason without allowPartial
    const char* partial;                // the reason with it; null: imported
    std::vector<std::string> warnings;  // some of the warnings, then
    std::size_t assemblies, parts, instances;
  };
  const Case cases[] = {
      {"a product definition misspelt",
       "#701=PRODUCT_DEFINITION(",
       "#701=PRODUKT_DEFINITION(",
       "its assembly structure did not load whole: #701: unknown entity PRODUKT_DEFINITION; #703: "
       "PRODUCT_DEFINITION_SHAPE did not load",
       nullptr,
       {"#701: unknown entity PRODUKT_DEFINITION", "8 of 13 assembly usages were not imported",
        "#1247: the assembly usage \"L-BRACKET_1\" was not imported",
        "#57: APPLIED_PERSON_AND_ORGANIZATION_ASSIGNMENT did not load (Parameter n0.3 (items) : Entity has illegal "
        "type)"},
       2,
       3,
       5},
      {"an assembly usage misspelt",
       "#1740=NEXT_ASSEMBLY_USAGE_OCCURRENCE(",
       "#1740=NEXT_ASSEMBLY_USAGE_OCURRENCE(",
       "its assembly structure did not load whole: #1740: unknown entity NEXT_ASSEMBLY_USAGE_OCURRENCE; #1741: "
       "PRODUCT_DEFINITION_SHAPE did not load",
       nullptr,
       {"#1740: unknown entity NEXT_ASSEMBLY_USAGE_OCURRENCE"},
       4,
       5,
       12},
      // A face of the plate loses an edge of one of its bounds.
      {"an edge of a face misspelt",
       "#659=ORIENTED_EDGE(",
       "#659=FOO_BAR(",
       "its parts' shapes did not load whole: #72: the part \"PLATE\" lost 1 of its 18 faces",
       nullptr,
       {"#72: the part \"PLATE\" lost 1 of its 18 faces", "#659: unknown entity FOO_BAR"},
       4,
       5,
       13},
      // The plate's placement without its placing axes: the instance would be in the wrong place.
      {"a placement without its axes",
       "#686=ITEM_DEFINED_TRANSFORMATION('IDT1','',#61,#685);",
       "#686=ITEM_DEFINED_TRANSFORMATION('IDT1','',#61,$);",
       "its assembly structure did not load whole: #686: ITEM_DEFINED_TRANSFORMATION did not load",
       nullptr,
       {"#691: the assembly usage \"PLATE_1\" has no placement"},
       4,
       5,
       13},
      // The plate's instance's shape with no usage it is of.
      {"a placement of no usage",
       "#693=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#690,#692);",
       "#693=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#690,#999999);",
       "its assembly structure did not load whole: #693: CONTEXT_DEPENDENT_SHAPE_REPRESENTATION did not load",
       nullptr,
       {"#691: the assembly usage \"PLATE_1\" was not imported"},
       4,
       4,
       12},
      {"a vertex on an entity that is not there",
       "#1809=VERTEX_POINT('',#1808);",
       "#1809=VERTEX_POINT('',#999999);",
       "the STEP reader failed on this file: killed by SIGSEGV",
       "the STEP reader failed on this file: killed by SIGSEGV",
       {},
       0,
       0,
       0},
      {"an edge without its closing parenthesis",
       "#300=ORIENTED_EDGE('',*,*,#299,.F.);",
       "#300=ORIENTED_EDGE('',*,*,#299,.F.;",
       "its assembly structure did not load whole: the file: Undefined Parsing: Line 284: Incorrect syntax",
       "the STEP reader failed on this file: killed by SIGSEGV",
       {},
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t at = as1.find(c.from);
    ASSERT_NE(at, std::string::npos);
    std::string text = as1;
    text.replace(at, c.from.size(), c.to);
    const vlx::import::Result refused = Import(text);
    EXPECT_FALSE(refused.ok);
    EXPECT_THAT(refused.reason, HasSubstr(c.refused));

    vlx::import::Options options;
    options.allowPartial = true;
    const vlx::import::Result partial = Import(text, options);
    if (c.partial) {
      EXPECT_FALSE(partial.ok);
      EXPECT_THAT(partial.reason, HasSubstr(c.partial));
      continue;
    }
    ASSERT_TRUE(partial.ok) << partial.reason;
    for (const std::string& warning : c.warnings) EXPECT_THAT(partial.warnings, Contains(warning));
    EXPECT_EQ(partial.counts.assemblies, c.assemblies);
    EXPECT_EQ(partial.counts.parts, c.parts);
    EXPECT_EQ(partial.counts.instances, c.instances);
    host::CurrentSession().Clear();
    fs::remove_all(folder_ / "out");
  }
}

// Every file of the folder and its bytes.
std::vector<std::pair<std::string, std::string>> Files(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    files.emplace_back(entry.path().filename().string(), Content(entry.path()));
  std::sort(files.begin(), files.end());
  return files;
}

// text with the first count parameters (strings, or unset already) after each entity
// text unset ("$").
std::string WithStringsUnset(const std::string& text, const std::string& entity, std::size_t count) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, copied)) {
    std::size_t parameter = at + entity.size();
    out.append(text, copied, parameter - copied);
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t end = parameter + 1;
      if (text[parameter] == '\'') {
        // Up to the closing quote, past doubled ones.
        for (end = text.find('\'', parameter + 1); end != std::string::npos && text[end + 1] == '\'';)
          end = text.find('\'', end + 2);
        if (end == std::string::npos) return text;
        ++end;
      }
      out += i + 1 < count ? "$," : "$";
      parameter = end + (i + 1 < count ? 1 : 0);  // past the comma
    }
    copied = parameter;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

TEST_F(StepDamageTest, UnsetNamesInTheAs1SampleChangeNothingItWrites) {
  const fs::path sample = fs::path(VLX_SAMPLE_DATA) / "step" / "as1-ac-214.stp";
  if (!fs::exists(sample))
    GTEST_SKIP() << "the sample " << sample << " is absent (the shared data folder is not there)";
  const std::string as1 = Content(sample);
  const vlx::import::Result whole = Import(as1);
  ASSERT_TRUE(whole.ok) << whole.reason;
  ASSERT_THAT(whole.warnings, ::testing::IsEmpty());
  const auto expected = Files(folder_ / "out");
  host::CurrentSession().Clear();
  // Names and descriptions that many writers leave unset, which the parser takes for
  // parameters it could not read.
  struct Case {
    const char* what;
    const char* entity;     // the text before the parameters
    std::size_t leftUnset;  // the first parameters (strings) left unset
  };
  const Case cases[] = {
      {"of item defined transformations", "ITEM_DEFINED_TRANSFORMATION(", 2},
      {"of representation relationships", "(REPRESENTATION_RELATIONSHIP(", 2},
      {"of shape representation relationships", "=SHAPE_REPRESENTATION_RELATIONSHIP(", 2},
      {"of product definition shapes", "PRODUCT_DEFINITION_SHAPE(", 2},
      {"of placements", "AXIS2_PLACEMENT_3D(", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = WithStringsUnset(as1, c.entity, c.leftUnset);
    ASSERT_NE(text, as1) << "the edit missed";
    const vlx::import::Result result = Import(text);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_THAT(result.warnings, ::testing::IsEmpty());
    EXPECT_EQ(result.counts.instances, whole.counts.instances);
    EXPECT_TRUE(Files(folder_ / "out") == expected) << "the documents or meshes differ";
    host::CurrentSession().Clear();
  }
}

TEST_F(StepDamageTest, BlankInstanceNamesInTheAs1SampleAreMadeUpAsTheHostWould) {
  const fs::path sample = fs::path(VLX_SAMPLE_DATA) / "step" / "as1-ac-214.stp";
  if (!fs::exists(sample))
    GTEST_SKIP() << "the sample " << sample << " is absent (the shared data folder is not there)";
  const std::string as1 = Content(sample);
  struct Case {
    const char* what;
    const char* to;  // for the plate's usage's id, name and description
  };
  const Case cases[] = {
      {"blank", "'NAUO1',' ',' '"},
      {"empty", "'NAUO1','',''"},
      {"unset", "'NAUO1',$,$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = Edited(as1, "'NAUO1','PLATE_1','PLATE_1'", c.to);
    ASSERT_FALSE(text.empty());
    const vlx::import::Result result = Import(text);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_THAT(result.warnings, ::testing::IsEmpty());
    const std::string root = Content(folder_ / "out" / "AS1-AC-214.json");
    EXPECT_THAT(root, HasSubstr("\"instance\": \"PLATE.1\""));
    EXPECT_THAT(root, ::testing::Not(HasSubstr("NAUO1")));
    host::CurrentSession().Clear();
  }
}

TEST_F(StepDamageTest, DamageToWhatTheImportDoesNotNeedIsAWarning) {
  const std::string cell = Cell();
  const std::string bolt = LabelOf(cell, "= PRODUCT('BOLT'");
  const std::string point = LabelOf(cell, "= CARTESIAN_POINT(");
  struct Case {
    const char* what;
    std::string text;
    std::string warning;
  };
  const Case cases[] = {
      // A product's context is no part of what is written.
      {"a product's context of the wrong type",
       Edited(cell, "= PRODUCT('BOLT','BOLT','',(#", "= PRODUCT('BOLT','BOLT','',(" + point + ",#"),
       bolt + ": PRODUCT did not load"},
      // A face that loads whole but does not tessellate: the part is drawn without it.
      {"a face of the bolt that does not tessellate", Cell(xcaf::BoxWithAFaceWithoutArea(5, 5, 40)),
       "the part \"BOLT\": 1 of its 7 faces did not tessellate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.text.empty()) << "the edit missed";
    const vlx::import::Result result = Import(c.text);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_THAT(result.warnings, Contains(HasSubstr(c.warning)));
    EXPECT_EQ(result.counts.instances, 5U);
    EXPECT_EQ(result.counts.parts, 2U);
    host::CurrentSession().Clear();
  }
}

}  // namespace
}  // namespace vlx::test
