# Writes OUTPUT, the man page of PROGRAM, with help2man (HELP2MAN): the program's --help and
# --version, and a COMMANDS section holding each command's --help as printed, in the order the
# program's own --help lists them. PLUGIN_FROM_PROGRAM: the installed plug-in's path relative to
# the program's folder.
# Run by its name, on the PATH, as a user runs it (the usage lines print how it was started), with
# the default plug-in described rather than this build's path.
get_filename_component(program_folder "${PROGRAM}" DIRECTORY)
set(ENV{PATH} "${program_folder}:$ENV{PATH}")
set(ENV{ZARNITH_PLUGIN} "(the program's folder)/${PLUGIN_FROM_PROGRAM}")
get_filename_component(PROGRAM "${PROGRAM}" NAME)
if(NOT HELP2MAN)
  message(FATAL_ERROR "help2man is needed to write the man page (scripts/install-deps installs it)")
endif()
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
# CLI11 lists the commands under "Subcommands:" (upper case in later versions), one a line: two
# spaces, the name, its summary; a blank line ends the list.
string(TOLOWER "${help}" lower)
string(FIND "${lower}" "\nsubcommands:\n" at)
if(at LESS 0)
  message(FATAL_ERROR "${PROGRAM} --help lists no commands")
endif()
string(SUBSTRING "${help}" ${at} -1 listing)
string(FIND "${listing}" "\n\n" end)
string(SUBSTRING "${listing}" 0 ${end} listing)
string(REGEX MATCHALL "\n  [a-z]+ " names "${listing}")

set(include "[COMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  execute_process(COMMAND "${PROGRAM}" ${name} --help OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${PROGRAM} ${name} --help failed")
  endif()
  # As printed, in roff's no-fill mode: a backslash escaped, a line never read as a request.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "\n${text}")
  string(APPEND include ".SS ${name}\n.nf${text}.fi\n")
endforeach()
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${OUTPUT}.include" "${include}")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section 1
          "--name=loads the Zarnith ID-matte plug-in as a compositing host does and drives it"
          "--include=${OUTPUT}.include" "--output=${OUTPUT}" "${PROGRAM}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
