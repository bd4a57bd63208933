// The parts' meshes of an XCAF document: each part's shape tessellated (Tessellate.h) and
// coloured as XCAF colours it. It runs in the reader's child process.
#pragma once

#include <TDF_Label.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <vector>

#include "Assembly.h"

namespace vlx::import {

// The mesh of every part of assembly (labels[i] is the label of references[i]), into
// assembly.meshes; a part whose shape gives none is a warning (at most kMaxWarnings of
// them, and one for the rest).
void TessellateParts(const Handle(TDocStd_Document)& document, const Handle(XCAFDoc_ShapeTool)& shapes,
                     const std::vector<TDF_Label>& labels, const Options& options, Assembly& assembly);

}  // namespace vlx::import
