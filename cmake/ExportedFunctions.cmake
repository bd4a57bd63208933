# The library's exported functions, read from the declarations in its public headers
# (`VLXCOMMONDOCUMENT_API VORLIX_ERROR Name(` at the start of a line): the one list that
# the symbol-table check, the sweeps and the benchmark go by. Sets VLX_EXPORTED_FUNCTIONS,
# sorted, each name once (overloads share a name), and VLX_EXPORTED_DECLARATIONS, a name
# per declaration (an overloaded name once per overload).
file(GLOB vlx_public_headers CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/VLXCommon/VLXCommonDocument.m/PublicInterfaces/*.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vlx_public_headers})
set(VLX_EXPORTED_FUNCTIONS)
set(VLX_EXPORTED_DECLARATIONS)
foreach(header IN LISTS vlx_public_headers)
  file(STRINGS ${header} declarations REGEX "^VLXCOMMONDOCUMENT_API VORLIX_ERROR [A-Za-z0-9_]+\\(")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE "^VLXCOMMONDOCUMENT_API VORLIX_ERROR ([A-Za-z0-9_]+)\\(.*" "\\1" name "${declaration}")
    list(APPEND VLX_EXPORTED_FUNCTIONS ${name})
    list(APPEND VLX_EXPORTED_DECLARATIONS ${name})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES VLX_EXPORTED_FUNCTIONS)
list(SORT VLX_EXPORTED_FUNCTIONS)
list(SORT VLX_EXPORTED_DECLARATIONS)
