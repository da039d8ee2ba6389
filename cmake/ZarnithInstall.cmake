# `cmake --install`: the program in bin/, the plug-in it loads by default in
# lib/zarnith/plug-ins/ (where the installed program looks for it: cmake/ZarnithInstallDirs.cmake),
# the README and docs/ in share/doc/zarnith-host/, and a man page written from the program's
# --help. The viewer's page is built into the program, so it has no files to install.
#
# Installing builds nothing (scripts/package builds what it packages): the Debian package does not
# wait for the tests and benchmarks.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS zarnith-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zarnith LIBRARY DESTINATION ${ZARNITH_PLUGIN_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${ZARNITH_DOC_INSTALL_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${ZARNITH_DOC_INSTALL_DIR}/docs)

# zarnith-host(1): help2man's page of `zarnith-host --help` and --version, with every command's
# own --help as a section. Written when installing, from the program just built.
find_program(ZARNITH_HELP2MAN help2man)
set(_man_page ${CMAKE_BINARY_DIR}/man/zarnith-host.1)
install(CODE "
  execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DPROGRAM=$<TARGET_FILE:zarnith-host>\"
                          \"-DHELP2MAN=${ZARNITH_HELP2MAN}\" \"-DOUTPUT=${_man_page}\"
                          \"-DPLUGIN_FROM_PROGRAM=${ZARNITH_PLUGIN_DIR_FROM_PROGRAM}/libzarnith.so\"
                          -P \"${CMAKE_SOURCE_DIR}/cmake/install/WriteManPage.cmake\"
                  RESULT_VARIABLE _man_failed)
  if(_man_failed)
    message(FATAL_ERROR \"The man page could not be written\")
  endif()")
install(FILES ${_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
