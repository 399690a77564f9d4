# Run by CTest with the folders and tools of the build tree (CMakeLists.txt names them).

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 240)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "failed (${code}): ${ARGN}\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# condition: the arguments of an if(), as a list.
function(expect condition text)
  if(${condition})
    return()
  endif()
  message(FATAL_ERROR "${text}")
endfunction()

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The program, the shipped modules (not the example) and the kit.
foreach(file ${BINDIR}/muralo ${LIBDIR}/muralo/plugins/Placer.mup ${LIBDIR}/muralo/plugins/Glance.mup
    ${LIBDIR}/muralo/plugins/screensaver.mup ${LIBDIR}/muralo/filters/mosaic.muf
    ${INCLUDEDIR}/muralo/ModuleKit.h ${INCLUDEDIR}/muralo/MuraloModule.h ${INCLUDEDIR}/muralo/QueueAbi.h
    ${DATADIR}/cmake/Muralo/MuraloConfig.cmake ${DATADIR}/cmake/Muralo/MuraloConfigVersion.cmake
    ${LIBDIR}/pkgconfig/muralo.pc)
  expect("EXISTS;${prefix}/${file}" "not installed: ${file}")
endforeach()
set(example ${prefix}/${LIBDIR}/muralo/plugins/example.mup)
expect("NOT;EXISTS;${example}" "the example plug-in is installed with the program")

# An author's copy of the example, away from our tree, built and installed against the installed kit as
# README has it. Its own prefix is another than Muralo's, as /usr/local (CMake's default) is for the
# package's /usr: the module still goes where that Muralo looks.
file(COPY ${EXAMPLE_DIR}/ DESTINATION ${WORK}/example)
run(${CMAKE_COMMAND} -S ${WORK}/example -B ${WORK}/example-build -G ${GENERATOR}
  -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_INSTALL_PREFIX=${WORK}/elsewhere)
# Checked before anything is installed: a wrong folder would be written outside the test's own.
file(STRINGS ${WORK}/example-build/CMakeCache.txt destination REGEX "^MURALO_PLUGINS_DIR:")
string(REGEX REPLACE "^[^=]*=" "" destination "${destination}")
file(REAL_PATH "${destination}" destination)
file(REAL_PATH "${prefix}/${LIBDIR}/muralo/plugins" expected)
expect("destination;STREQUAL;expected" "the kit installs plug-ins into ${destination}")
run(${CMAKE_COMMAND} --build ${WORK}/example-build)
run(${CMAKE_COMMAND} --install ${WORK}/example-build)
expect("EXISTS;${example}" "the example plug-in was not installed into the module folder")

# It exports the contract's functions and no other.
run(nm -D --defined-only ${example})
string(REGEX MATCHALL " T [^\n]+" functions "${output}")
list(TRANSFORM functions REPLACE " T " "")
list(SORT functions)
set(contract Activate Active Create Free GetInfo GetMainForm GetMainMenu GetManagerForm IsMuraloPlugin
  OnBeforeWallpaperChanged SetActive SetFillListsFromPictureListProcedure SetShowSettingsProcedure)
expect("functions;STREQUAL;contract" "exported: ${functions}")

# pkg-config finds the same folders from wherever the tree was installed.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  run(${PKG_CONFIG} --variable=pluginsdir muralo)
  string(STRIP "${output}" plugins)
  file(REAL_PATH "${plugins}" plugins)
  file(REAL_PATH "${prefix}/${LIBDIR}/muralo/plugins" expected)
  expect("plugins;STREQUAL;expected" "pkg-config's pluginsdir: ${plugins}")
  run(${PKG_CONFIG} --cflags muralo)
  string(REGEX REPLACE "^-I([^ \n]+).*" "\\1" include "${output}")
  expect("EXISTS;${include}/muralo/ModuleKit.h" "pkg-config's Cflags: ${output}")
endif()

# The installed program, once, without a desktop: it loads the example from the installed tree and shows
# it the picture.
file(COPY ${PICTURE} DESTINATION ${WORK})
foreach(dir home run config data)
  file(MAKE_DIRECTORY ${WORK}/${dir})
endforeach()
file(CHMOD ${WORK}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
get_filename_component(picture ${PICTURE} NAME)
run(${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=XDG_CURRENT_DESKTOP
  MURALO_HOME=${WORK}/home XDG_RUNTIME_DIR=${WORK}/run XDG_CONFIG_HOME=${WORK}/config XDG_DATA_HOME=${WORK}/data
  HOME=${WORK} DBUS_SESSION_BUS_ADDRESS=unix:path=${WORK}/no-bus MURALO_DESKTOP=file QT_QPA_PLATFORM=offscreen
  MURALO_QUIT_AFTER_START=1 ${prefix}/${BINDIR}/muralo ${WORK}/${picture})
file(READ ${WORK}/home/log.txt log)
expect("log;MATCHES;add plugin ip:[^\r\n]*/muralo/plugins/example\\.mup" "not looked at:\n${log}")
expect("log;MATCHES;ProcessPlugin:Example" "not loaded:\n${log}")
expect("NOT;log;MATCHES;example\\.mup was not loaded" "refused:\n${log}")
