# Writes the build's version header (OUT) from the project version (VERSION),
# the source tree's revision (git describe, or "unknown" outside a git
# checkout) and the versions of the fast engine's libraries. Run at every
# build; the header is rewritten only when its text changes, so a changed
# tree or a new commit rebuilds what shows the revision and nothing else.
execute_process(COMMAND git describe --always --dirty --abbrev=12
  WORKING_DIRECTORY "${SRC}" OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR rev STREQUAL "")
  set(rev "unknown")
endif()
set(text "// Made by cmake/version.cmake at build time.
#pragma once
#define TWOPOP_VERSION \"${VERSION}\"
#define TWOPOP_REVISION \"${rev}\"
#define TWOPOP_PCG_VERSION \"${PCG_VERSION}\"
")
file(WRITE "${OUT}.tmp" "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.tmp" "${OUT}")
file(REMOVE "${OUT}.tmp")
