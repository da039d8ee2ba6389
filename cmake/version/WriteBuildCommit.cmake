# Writes HEADER (build_info/commit.h) and TEXT_FILE (the version as one line) for the commit that
# SOURCE_DIR is at, each only when its text changes, so that an unchanged commit rebuilds nothing.
# Outside a git checkout (a source archive), or without git, the commit is empty and the version
# is the project's alone.
set(commit "")
if(GIT)
  # The commit's hash alone (no tag), "-dirty" when tracked files differ from it.
  execute_process(
    COMMAND "${GIT}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12 --exclude=*
    OUTPUT_VARIABLE described RESULT_VARIABLE failed ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT failed)
    set(commit "${described}")
  endif()
endif()
if(commit)
  set(text "${VERSION} (commit ${commit})")
else()
  set(text "${VERSION}")
endif()
file(CONFIGURE OUTPUT "${HEADER}" CONTENT
"/* The commit this build comes from, written at build time (WriteBuildCommit.cmake). */
#pragma once

/* The commit's abbreviated hash, with \"-dirty\" for local changes; empty outside git. */
#define ZARNITH_BUILD_COMMIT \"${commit}\"
/* \"1.5.3 (commit 0123456789ab)\", or the version alone. */
#define ZARNITH_VERSION_TEXT \"${text}\"
")
file(CONFIGURE OUTPUT "${TEXT_FILE}" CONTENT "${text}\n")
