// What Open CASCADE's STEP reader transfers for the import: names and colours, which the
// host documents and the parts' meshes hold, and nothing else. The import, the reader's
// set-up and the import's benchmark all set the reader through this, so that the set-up
// warms what the import reads and the benchmark measures it.
#pragma once

#include <STEPCAFControl_Reader.hxx>

namespace vlx::import {

inline void SetImportModes(STEPCAFControl_Reader& reader) {
  reader.SetNameMode(true);
  reader.SetColorMode(true);
  reader.SetLayerMode(false);
  reader.SetPropsMode(false);
  reader.SetGDTMode(false);
  reader.SetMatMode(false);
  reader.SetViewMode(false);
  reader.SetSHUOMode(false);
}

}  // namespace vlx::import
