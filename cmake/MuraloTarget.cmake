# Warning set and common definitions for every target of the project.
function(muralo_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
  if(MURALO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
    QT_NO_KEYWORDS)
endfunction()

# A GoogleTest executable registered with CTest, one CTest test per test case. LABELS mark groups that
# can be run or left out together (`ctest -L e2e`, `ctest -LE e2e`).
function(muralo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  muralo_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}" LABELS "${T_LABELS}")
endfunction()

# A file installed compressed, as Debian's policy asks of manual pages and changelogs: `output` is made
# from `source` by the target `name` in every build (-n keeps names and times out of the file, so a
# package made from it is reproducible).
function(muralo_gzip name source output)
  find_program(MURALO_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT "${output}"
    COMMAND ${MURALO_GZIP} -9nc "${source}" > "${output}"
    DEPENDS "${source}"
    COMMENT "Compressing ${source}")
  add_custom_target(${name} ALL DEPENDS "${output}")
endfunction()
