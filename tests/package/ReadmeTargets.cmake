# The README's sentence "The imported targets are `VLXCommonDocument::` followed by ..."
# names exactly TARGETS (comma-separated), the list of installed targets: every name in
# backquotes up to the sentence's end, the prefix aside.
file(READ ${README} text)
set(marker "The imported targets are `VLXCommonDocument::` followed by")
string(FIND "${text}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} has no sentence \"${marker} ...\"")
endif()
string(LENGTH "${marker}" length)
math(EXPR at "${at} + ${length}")
string(SUBSTRING "${text}" ${at} -1 rest)
# The sentence ends at the first full stop outside backquotes.
string(REGEX MATCH "^([^`.]|`[^`]*`)*" sentence "${rest}")
string(REGEX MATCHALL "`[^`]+`" quoted "${sentence}")
set(named)
foreach(name IN LISTS quoted)
  string(REPLACE "`" "" name "${name}")
  list(APPEND named ${name})
endforeach()

if(NOT named)
  message(FATAL_ERROR "${README} names no target after \"${marker}\"")
endif()

string(REPLACE "," ";" expected "${TARGETS}")
set(missing ${expected})
list(REMOVE_ITEM missing ${named})
set(extra ${named})
list(REMOVE_ITEM extra ${expected})
list(LENGTH named count)
list(REMOVE_DUPLICATES named)
list(LENGTH named unique)
if(missing OR extra OR NOT count EQUAL unique)
  message(FATAL_ERROR "The README's list of imported targets differs from cmake/InstalledTargets.cmake: "
                      "missing [${missing}], not installed [${extra}], ${count} names (${unique} different)")
endif()
