// The recorded motions of an assembly: the document opened through the library, the
// kinematics model of its assembly built in memory, and the library's walk
// (VLXTraverseAndExtractCinematicData) filling the model's tracks.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "CATBaseUnknown.h"
#include "VLXKinematicsAssembly.h"

namespace vlxdoc {

// One track of the model: the samples of one moved product in one replay.
struct Table {
  std::string product;  // the model product whose document holds the replay
  std::string replay;   // the replay's alias
  std::string moved;    // the moved product's alias
  const vlx::kin::Track* track = nullptr;
};

struct Extraction {
  vlx::kin::AssemblyModel model;
  // Every track, product by product in the model's order, then replay by replay.
  std::vector<Table> tables;
};

// Opens file, builds the model of its assembly and runs the library's walk over it.
// When progress is given, the number of samples delivered so far is shown there on a
// progress bar (VLXToolkitProgress.h: meant for a terminal). Throws Failure (CallFailure when a library
// call fails).
Extraction Extract(const std::string& file, std::ostream* progress);

// The same for a document that is open already (a handle that VLXDocumentOpen gave);
// file names it in the messages of a refusal.
Extraction ExtractDocument(const CATBaseUnknown_var& document, const std::string& file, std::ostream* progress);

}  // namespace vlxdoc
