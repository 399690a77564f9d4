# Wayland client code generated at build time from the protocol descriptions the distribution ships
# (wayland-scanner, wayland-protocols, plasma-wayland-protocols). MURALO_WAYLAND_FOUND tells whether
# everything needed is there; without it the platform layer builds its stub.
find_program(MURALO_WAYLAND_SCANNER wayland-scanner)
pkg_check_modules(WAYLAND_CLIENT QUIET IMPORTED_TARGET wayland-client)
pkg_get_variable(MURALO_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_package(PlasmaWaylandProtocols QUIET CONFIG)
# The surface of a window comes from Qt's platform native interface, a private header of QtGui.
find_file(MURALO_QPA_NATIVE_INTERFACE qpa/qplatformnativeinterface.h
  PATHS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS}/QtGui/${Qt6_VERSION}/QtGui" NO_DEFAULT_PATH)

set(MURALO_WAYLAND_XML
  "${MURALO_WAYLAND_PROTOCOLS_DIR}/staging/ext-idle-notify/ext-idle-notify-v1.xml"
  "${MURALO_WAYLAND_PROTOCOLS_DIR}/unstable/idle-inhibit/idle-inhibit-unstable-v1.xml"
  "${PLASMA_WAYLAND_PROTOCOLS_DIR}/idle.xml")

set(MURALO_WAYLAND_FOUND ON)
set(_missing "")
if(NOT MURALO_WAYLAND_SCANNER OR NOT WAYLAND_CLIENT_FOUND)
  list(APPEND _missing "libwayland-dev")
endif()
if(NOT MURALO_QPA_NATIVE_INTERFACE)
  list(APPEND _missing "qt6-base-private-dev")
endif()
foreach(_xml IN LISTS MURALO_WAYLAND_XML)
  if(NOT EXISTS "${_xml}")
    list(APPEND _missing "${_xml}")
  endif()
endforeach()
if(_missing)
  set(MURALO_WAYLAND_FOUND OFF)
  message(STATUS "Wayland idle support left out; missing: ${_missing} (packages libwayland-dev, "
                 "wayland-protocols, plasma-wayland-protocols, qt6-base-private-dev)")
endif()

# A static library of the generated client headers and code of each description in MURALO_WAYLAND_XML,
# built as wayland-scanner writes it (without the project's C++ warning set).
function(muralo_wayland_protocols name)
  set(_dir "${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols")
  file(MAKE_DIRECTORY "${_dir}")
  set(_sources "")
  foreach(_xml IN LISTS MURALO_WAYLAND_XML)
    get_filename_component(_name "${_xml}" NAME_WE)
    add_custom_command(
      OUTPUT "${_dir}/${_name}-client-protocol.h" "${_dir}/${_name}-protocol.c"
      COMMAND ${MURALO_WAYLAND_SCANNER} client-header "${_xml}" "${_dir}/${_name}-client-protocol.h"
      COMMAND ${MURALO_WAYLAND_SCANNER} private-code "${_xml}" "${_dir}/${_name}-protocol.c"
      DEPENDS "${_xml}"
      COMMENT "Generating the Wayland client code of ${_name}"
      VERBATIM)
    list(APPEND _sources "${_dir}/${_name}-client-protocol.h" "${_dir}/${_name}-protocol.c")
  endforeach()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC "${_dir}")
  target_link_libraries(${name} PUBLIC PkgConfig::WAYLAND_CLIENT)
endfunction()
