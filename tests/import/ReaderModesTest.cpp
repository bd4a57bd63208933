#include "ReaderModes.h"

#include <gtest/gtest.h>

namespace vlx::import {
namespace {

// Whatever the reader was set to before, the import's modes leave names and colours on
// and every other transfer off.
TEST(ReaderModesTest, NamesAndColoursOnlyFromAnyModes) {
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before);
    STEPCAFControl_Reader reader;
    reader.SetNameMode(!before);
    reader.SetColorMode(!before);
    reader.SetLayerMode(before);
    reader.SetPropsMode(before);
    reader.SetGDTMode(before);
    reader.SetMatMode(before);
    reader.SetViewMode(before);
    reader.SetSHUOMode(before);
    SetImportModes(reader);
    EXPECT_TRUE(reader.GetNameMode());
    EXPECT_TRUE(reader.GetColorMode());
    EXPECT_FALSE(reader.GetLayerMode());
    EXPECT_FALSE(reader.GetPropsMode());
    EXPECT_FALSE(reader.GetGDTMode());
    EXPECT_FALSE(reader.GetMatMode());
    EXPECT_FALSE(reader.GetViewMode());
    EXPECT_FALSE(reader.GetSHUOMode());
  }
}

}  // namespace
}  // namespace vlx::import
