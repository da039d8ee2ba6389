# Where `cmake --install` puts the program and the plug-in it loads by default, and the plug-in's
# folder as seen from the program's: the installed program finds its plug-in there, under any
# prefix, with no --plugin.
#
# The plug-in sits in a folder of its own below lib/zarnith: for a library in a folder directly
# under /usr/lib, CPack gives the Debian package ldconfig scripts (of no use to a plug-in that is
# loaded by path), and a package with scripts stays in dpkg's records after `apt remove`.
include(GNUInstallDirs)
set(ZARNITH_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zarnith/plug-ins)
set(ZARNITH_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/zarnith-host)
file(RELATIVE_PATH ZARNITH_PLUGIN_DIR_FROM_PROGRAM /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${ZARNITH_PLUGIN_INSTALL_DIR})
