// The core library's JSON serializer. A document is one JSON object, the top scope:
//
//   {
//     "Records": {                                   Enter("Records")
//       "@version": { "type": 826931430, "version": 1, "class": "DUserDataCollection" },
//       "UserDataColection": [                       BeginWriteArray(2, "UserDataColection")
//         {                                          EnterElement(0)
//           "@version": { "type": 76959359, "version": 1, "class": "DUserData" },
//           "Name": "first",                         Write(name, "Name")
//           "Count": 3                               Write(std::int64_t{3}, "Count")
//         },
//         null                                       an element that holds nothing
//       ]
//     }
//   }
//
// A scope is an object, an array is an array of elements, an element is an object or
// null, a version record is the member "@version" of its scope. Keys beginning with '@'
// are the serializer's own. The writer indents by two spaces, one entry a line.
//
// The writer is in VorlixJsonWriter.h, the reader, with what it answers for untrusted
// text, in VorlixJsonReader.h, their limits in VorlixJsonLimits.h.
#pragma once

#include "VorlixJsonLimits.h"
#include "VorlixJsonReader.h"
#include "VorlixJsonWriter.h"
