# Debian packages made by CPack from the install rules' two components: "runtime" (muralo: the
# program, its modules and data) and "dev" (muralo-dev: the module kit). One set of install rules
# serves `cmake --install`, the packages and the tests.

# Every Debian package carries its copyright and changelog.
set(_muralo_changelog "${PROJECT_BINARY_DIR}/changelog.gz")
muralo_gzip(muralo_package_docs "${PROJECT_SOURCE_DIR}/packaging/changelog" "${_muralo_changelog}")
set(_muralo_docs "${PROJECT_SOURCE_DIR}/packaging/copyright" "${_muralo_changelog}")
install(FILES ${_muralo_docs} DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/muralo" COMPONENT runtime)
install(FILES ${_muralo_docs} DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/muralo-dev" COMPONENT dev)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME muralo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Muralo")
set(CPACK_PACKAGE_CONTACT "Muralo developers <support@muralo.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://muralo.org/")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/dist")
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
# The files belong to root whoever builds the package.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The descriptions' first line is the synopsis; CPack indents the lines after it as the control file asks.

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME muralo)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION graphics)
# Found at run time rather than linked: the Wayland platform, the Placer's sound output, the desktop's
# handlers for help and links, the clipboard on Wayland, the icon theme the icons install into, Qt's
# readers of WebP and TIFF pictures.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "hicolor-icon-theme, qt6-image-formats-plugins")
# The slide show's window surface comes through Qt's private native interface, which holds for one Qt release.
if(MURALO_WAYLAND_FOUND)
  string(APPEND CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS ", qt6-base-abi (= ${Qt6_VERSION})")
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS
  "qt6-wayland, xdg-utils, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio | gstreamer1.0-alsa")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "wl-clipboard, sound-theme-freedesktop")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "desktop wallpaper manager for X11 and Wayland
Muralo lives in the tray and changes the desktop wallpaper by itself: at
start, daily, every three days, weekly or at an interval, taking pictures at
random or one by one from folders and picture lists. Every wallpaper is laid
out by the program itself (centred, tiled, stretched or fitted) on a
background colour of your choice. It keeps a history and favorites, has a
browser with thumbnails and a preview, and takes plug-ins: a rule-based
placer, a slide-show screensaver, a preview window and a mosaic filter.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME muralo-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# Architecture-dependent although it holds no code: muralo.pc names this architecture's module folders.
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
# The program checks a module's host version exactly, so the kit matches one version of the program.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "muralo (= ${PROJECT_VERSION}), qt6-base-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "module kit for Muralo plug-ins and filters
The contract header, a C++ helper that turns a class into a module's exports
(every export catches every exception at the C boundary), a CMake package
(find_package(Muralo) and muralo_add_module) and a pkg-config file, to build
plug-ins (.mup) and filters (.muf) for the Muralo wallpaper manager outside
its source tree.")

include(CPack)
