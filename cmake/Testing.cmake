# GoogleTest, cross-built from the sources of Debian's googletest package, and a helper that
# makes a test program whose cases CTest runs one by one under wine.
enable_testing()
include(GoogleTest)

# Every ctest run starts by making the test prefix ready and booting its wine session
# (scripts/wine-run does both), before the first test is listed: on a fresh prefix or a loaded
# machine that takes long, and its time must count against no test's discovery or time-out.
set(QM_WINE_SESSION ${CMAKE_BINARY_DIR}/wine_session.cmake)
file(WRITE ${QM_WINE_SESSION}
  "execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run cmd.exe /c exit INPUT_FILE /dev/null OUTPUT_QUIET)\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${QM_WINE_SESSION})

set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# What every test program links in place of GTest::gtest_main: googletest, its main, and the
# start-up step that keeps a finished test program from crashing in wine's exit.
add_library(qm_gtest_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/TraceWatcherEarly.cpp)
target_link_libraries(qm_gtest_main PUBLIC GTest::gtest GTest::gtest_main)

# qm_add_test(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <seconds>]
#             [PROPERTIES <test properties...>] [NOT_LISTED <gtest filter>])
# NOT_LISTED names cases that are no CTest entries of their own: helpers that another case
# starts as its child, and cases that an entry of their own runs in the set-up they need.
function(qm_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;NOT_LISTED" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(filter)
  if(T_NOT_LISTED)
    set(filter TEST_FILTER "-${T_NOT_LISTED}")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock qm_gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${filter}
    PROPERTIES TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
endfunction()

# qm_test_locks(<target> <lock> <regex> [<lock> <regex>...]): every discovered case of <target>
# whose name matches <regex> holds <lock> (a ctest RESOURCE_LOCK), so that it never runs at the
# same time as another holder of that lock. A lock names a thing of the one test prefix that
# cannot be given a name of each process's own (DEVELOPERS.md lists them). A list cannot pass
# through the discovery's PROPERTIES, and only some cases need a lock, so the locks are set by
# a file that ctest reads after the discovery's own; a case's locks are set in one go here.
function(qm_test_locks target)
  set(text "foreach(test IN LISTS ${target}_TESTS)\n  set(locks)\n")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs lock regex)
    string(APPEND text "  if(test MATCHES \"${regex}\")\n    list(APPEND locks ${lock})\n  endif()\n")
  endwhile()
  string(APPEND text "  if(locks)\n    set_tests_properties(\${test} PROPERTIES RESOURCE_LOCK \"\${locks}\")\n  endif()\nendforeach()\n")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_locks.cmake)
  file(WRITE ${file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
