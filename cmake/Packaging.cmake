# The Debian package, made by `cpack -G DEB` in the build folder from what install lays out.

set(DINTELS_PACKAGE_MAINTAINER "The Dintels developers <dintels@invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dintels)
set(CPACK_PACKAGE_VENDOR "The Dintels developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen saver that slowly craters a grey terrain")
# No semicolons or double quotes: CPack would take them for list separators or lose them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Dintels covers the screen with a grey terrain that a hundred impacts a"
  "frame slowly crater: most are tiny and only smooth one spot, a few carve a"
  "bowl with a raised rim. With a password set in its settings it locks the"
  "screen."
  ""
  "It runs on its own (dintels /s, as xss-lock or xautolock start a locker) or as"
  "a hack of XScreenSaver, with its preview in XScreenSaver's settings."
  ""
  "Released under the MIT licence.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DINTELS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends comes from the libraries the binary links, as dpkg-shlibdeps finds them; the keyboard
# layouts that xkbcommon reads are data of their own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xkb-data")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver | xss-lock | xautolock")

include(CPack)
