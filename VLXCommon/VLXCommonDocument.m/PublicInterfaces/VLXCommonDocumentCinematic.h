// Kinematics: copying recorded replays into the maker's kinematics model.
#pragma once

#include <set>

#include "CATBaseUnknown.h"
#include "CVlxError.h"
#include "CVlxKinematicsItf.h"
#include "VLXCommonDocumentExport.h"

// Delivers every product-move sample of the replays stored in the product's document to
// the tracks of pIProduct (borrowed), unchanged and in order: replay by replay, channel
// by channel, sample by sample. A component delivers nothing; so does a document without
// replays. Channels that are no product move, or whose moved product has no counterpart
// or track in pIProduct, and samples that cannot be read, are skipped. Samples delivered
// before a failure stay delivered.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXExtractCinematicData(const CATBaseUnknown_var& ispBaseUnknownOnProduct,
                                                           CVlxProductItf* pIProduct);
// Walks the host assembly from its root and the system's product named like the root's
// part number (the first of them) side by side, depth first, extracting the replays of
// every product reached. A system without such a product extracts nothing.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXTraverseAndExtractCinematicData(
    const CATBaseUnknown_var& ispBaseUnknownOnRootProduct, CVlxSystemItf* ipSystem);
// One step of that walk: extracts the replays of the product into pIProduct, adds
// pIProduct to productsAlreadyDone (also when the extraction fails), then enters every
// host child whose instance name is that of an instance of pIProduct, pairing the
// child's reference with the instance's product; an instance whose product is already
// in the set is not entered.
VLXCOMMONDOCUMENT_API VORLIX_ERROR VLXTraverseAndExtractCinematicData(
    const CATBaseUnknown_var& ispBaseUnknownOnProduct, CVlxProductItf* pIProduct,
    std::set<CVlxProductItf*>& productsAlreadyDone);
