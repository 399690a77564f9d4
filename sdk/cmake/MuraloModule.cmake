# muralo_add_module(<target> PLUGIN|FILTER SOURCES <file>... [OUTPUT_NAME <name>] [COMPONENT <component>]
#                   [NO_INSTALL])
#
# A Muralo module: a MODULE library <name>.mup (a plug-in) or <name>.muf (a filter), without a "lib"
# prefix, that exports only the contract (hidden visibility; what static libraries bring stays inside)
# and leaves no symbol unresolved. It is built into plugins/ or filters/ of the build tree and installed
# where Muralo looks for modules: an author's into MURALO_PLUGINS_DIR or MURALO_FILTERS_DIR, the folders of
# the Muralo whose kit find_package() found (MuraloConfig.cmake), whatever the project's own prefix; Muralo's
# own modules, built with this same function in its tree, into ${CMAKE_INSTALL_LIBDIR}/muralo/plugins or
# .../filters of its prefix.
include_guard(GLOBAL)
include(GNUInstallDirs)

function(muralo_add_module target)
  cmake_parse_arguments(PARSE_ARGV 1 M "PLUGIN;FILTER;NO_INSTALL" "OUTPUT_NAME;COMPONENT" "SOURCES")
  if(M_PLUGIN AND NOT M_FILTER)
    set(suffix ".mup")
    set(folder "plugins")
  elseif(M_FILTER AND NOT M_PLUGIN)
    set(suffix ".muf")
    set(folder "filters")
  else()
    message(FATAL_ERROR "muralo_add_module(${target}): give PLUGIN or FILTER")
  endif()
  if(NOT M_SOURCES)
    message(FATAL_ERROR "muralo_add_module(${target}): give SOURCES")
  endif()

  add_library(${target} MODULE ${M_SOURCES})
  target_link_libraries(${target} PRIVATE Muralo::Module)
  # A plug-in's forms are QWidgets of the program's own Qt.
  if(M_PLUGIN)
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "${suffix}"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${folder}"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(M_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${M_OUTPUT_NAME}")
  endif()
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)

  if(NOT M_NO_INSTALL)
    set(component)
    if(M_COMPONENT)
      set(component COMPONENT "${M_COMPONENT}")
    endif()
    string(TOUPPER "${folder}" kind)
    set(destination "${CMAKE_INSTALL_LIBDIR}/muralo/${folder}")
    if(DEFINED MURALO_${kind}_DIR)
      set(destination "${MURALO_${kind}_DIR}")
    endif()
    install(TARGETS ${target} LIBRARY DESTINATION "${destination}" ${component})
  endif()
endfunction()
