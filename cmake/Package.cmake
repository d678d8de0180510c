# The Debian package: `cpack -G DEB` in the build folder gives
# mivora_<version>_<arch>.deb with what `cmake --install` installs, under
# /usr, its library dependencies computed by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME mivora)
set(CPACK_PACKAGE_VENDOR "${MIVORA_AUTHOR}")
set(CPACK_PACKAGE_CONTACT "${MIVORA_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch image resizer with a Japanese interface")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MIVORA_HOME_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The toolkit's own messages in Japanese, beside the program's.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wx3.2-i18n")
# The summary is the synopsis line; CPack indents the lines that follow and
# writes an empty one as " .".
set(CPACK_PACKAGE_DESCRIPTION
    "Mivora resizes many images in one run: list the sources, choose an output
folder, a format, a naming rule and a size, and convert them all. Every file
is decoded in a worker process of its own, so a damaged file fails alone.

The package holds the desktop program (mivora) and its command-line
counterpart for scripts and servers (mivora-batch).")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What Debian asks of every package: the copyright and the changelog.
set(_doc ${CMAKE_CURRENT_BINARY_DIR}/packaging/doc)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright.in ${_doc}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.in ${_doc}/changelog @ONLY)
add_custom_command(OUTPUT ${_doc}/changelog.gz
                   COMMAND ${GZIP_PROGRAM} -9nc ${_doc}/changelog > ${_doc}/changelog.gz
                   DEPENDS ${_doc}/changelog VERBATIM)
add_custom_target(mivora_package_docs ALL DEPENDS ${_doc}/changelog.gz)
install(FILES ${_doc}/copyright ${_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mivora)

include(CPack)
