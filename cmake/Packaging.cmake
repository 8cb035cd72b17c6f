# Packs what `cmake --install` installs into a Debian package:
#   cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
#   cmake --build build-package && cd build-package && cpack
# dpkg-shlibdeps (Debian: dpkg-dev) works out the shared-library dependencies.

set(CPACK_PACKAGE_NAME scrivane)
set(CPACK_PACKAGE_VENDOR "Scrivane developers")
set(CPACK_PACKAGE_CONTACT "Scrivane developers <developers@scrivane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian shows the long description as written: lines of at most 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Scrivane converts text in one small window: type or paste text, pick a\n"
       "method and press the button. It encodes to and decodes from Binary and\n"
       "Hexadecimal code points, ROT13, International Morse Code, Base64 over\n"
       "UTF-8 and the Caesar shift. It works offline and keeps no settings.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its window-system plugins at run time, so no linked library names
# them: without the plugins the program cannot open its window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")

include(CPack)
