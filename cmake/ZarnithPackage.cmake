# The Debian package of the program (scripts/package deb): what `cmake --install` puts under
# /usr, with its dependencies computed by dpkg-shlibdeps from the libraries the program and the
# plug-in link, so that they name the runtime packages of the Debian release the build ran on.
# Slurm, needed only by `render --farm slurm`, is a suggestion.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarnith-host)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zarnith developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Zarnith's reference host: renders ID mattes of OpenEXR layers through the plug-in")
set(CPACK_PACKAGE_DESCRIPTION
    "zarnith-host loads the Zarnith ID-matte effect (installed with it) exactly as a
compositing host does, and drives it on real files: mattes of OpenEXR and PNG
layers by object or material ID or Cryptomatte name, sequences, picking IDs by
clicking, a browser viewer, and render-farm jobs on Slurm.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "slurm-client")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
