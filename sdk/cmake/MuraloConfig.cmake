# Muralo's module kit: the target Muralo::Module (the contract and the export helper, headers only) and
# muralo_add_module(), which builds and installs a plug-in or a filter.
include(CMakeFindDependencyMacro)
find_dependency(Qt6 6.4 COMPONENTS Widgets)
include("${CMAKE_CURRENT_LIST_DIR}/MuraloTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/MuraloModule.cmake")
