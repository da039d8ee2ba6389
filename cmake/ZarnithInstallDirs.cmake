# Where `cmake --install` puts the program and the plug-in it loads by default, and the plug-in's
# folder as seen from the program's: the installed program finds its plug-in there, under any
# prefix, with no --plugin.
include(GNUInstallDirs)
set(ZARNITH_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zarnith)
set(ZARNITH_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/zarnith-host)
file(RELATIVE_PATH ZARNITH_PLUGIN_DIR_FROM_PROGRAM /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${ZARNITH_PLUGIN_INSTALL_DIR})
