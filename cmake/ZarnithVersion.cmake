# One version for the program, the plug-in's version resource and the packages: the project's
# VERSION, and the git commit the build came from when it was built from a git checkout.
#
# build_info/version.h (written at configure time) holds the numbers. build_info/commit.h and
# zarnith-version.txt (the version as one line, for the packaging scripts) are rewritten by a step
# that runs on every build but touches them only when the commit, or whether the work tree has
# local changes, is not what they say: a new commit recompiles the few sources that include
# commit.h, and nothing else.
set(ZARNITH_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(ZARNITH_COMMIT_HEADER ${ZARNITH_GENERATED_DIR}/build_info/commit.h)
set(ZARNITH_VERSION_TEXT_FILE ${CMAKE_BINARY_DIR}/zarnith-version.txt)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version/version.h.in
               ${ZARNITH_GENERATED_DIR}/build_info/version.h @ONLY)

find_package(Git QUIET)
add_custom_target(zarnith_build_commit
  COMMAND ${CMAKE_COMMAND} "-DSOURCE_DIR=${CMAKE_SOURCE_DIR}" "-DGIT=${GIT_EXECUTABLE}"
          "-DVERSION=${PROJECT_VERSION}" "-DHEADER=${ZARNITH_COMMIT_HEADER}"
          "-DTEXT_FILE=${ZARNITH_VERSION_TEXT_FILE}"
          -P ${CMAKE_CURRENT_LIST_DIR}/version/WriteBuildCommit.cmake
  BYPRODUCTS ${ZARNITH_COMMIT_HEADER} ${ZARNITH_VERSION_TEXT_FILE}
  COMMENT "Reading the commit the build comes from"
  VERBATIM)

# `#include "build_info/version.h"` and `"build_info/commit.h"`: link this, and the commit is
# read before the target's sources compile.
add_library(zarnith_build_info INTERFACE)
target_include_directories(zarnith_build_info INTERFACE ${ZARNITH_GENERATED_DIR})
add_dependencies(zarnith_build_info zarnith_build_commit)
