# Build conventions shared by every folder.
#
# zav_library(<target> [SHARED] [DEPS <libs...>] [TEST_DEPS <libs...>] [EXCLUDE <files...>]
#             [OWN_TESTS <files...>] [NO_UNITY <files...>])
#   Builds every *.cc of the calling folder that is not a *_test.cc into the
#   static library <target> (a shared one with SHARED), and the folder's
#   *_test.cc files into one GoogleTest program, <target>_tests, registered
#   with CTest test by test (each test still runs as a process of its own). A
#   test file named in OWN_TESTS is a program of its own instead, named after
#   the file (for a test that carries sources or headers the others must not
#   see). New files need no edit here: the glob is re-checked at each build. A
#   shared library keeps the symbols of the static libraries it links to
#   itself (they are linked into its users on their own).
#
# Build speed: with ZAV_UNITY (on by default) every target compiles its
# sources in batches of ZAV_UNITY_BATCH files per translation unit, so that
# the common headers (the standard library, GoogleTest, Qt) are read once a
# batch. Two files of one target must therefore not define the same name at
# file scope (an anonymous-namespace helper included); a file that cannot
# share a unit is named in NO_UNITY (or marked SKIP_UNITY_BUILD_INCLUSION
# where its target is made) and compiled on its own.
#
# zav_com_module(<target> SOURCES <files...> [DEPS <libs...>])
#   An in-process COM server (lib<target>.so): links the process's COM
#   runtime (plat_com, libzavcom.so) and exports the four server entry points
#   of platform/com/com_module.map and nothing else. On Windows: <target>.dll
#   on the system's COM (ole32, oleaut32), exporting the entry points of
#   platform/com/com_module.def.

function(zav_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZAV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # mingw's g++ 12 at -O3 takes std::string's operator+ for an overlapping
    # memcpy (GCC bug 105329): a false alarm, kept as a warning.
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
endfunction()

# The code of a test program itself is compiled without optimisation, which
# keeps the preset's flags in the libraries it tests: -O0 with line tables only
# in the optimised build (half the compile time of -O1 -g, a fifth of -O3 -g;
# glibc's fortified functions need the optimiser, so they are left out of the
# test code) and -O0 in the sanitizer builds (a third of the time of -O1; the
# sanitizers check code without optimisation as well). g++'s
# -Wformat-truncation judges a buffer by the value ranges the optimiser found;
# without it g++ knows none and warns about lengths the code never reaches.
function(zav_test_code target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:Release>:-O0;-g1;-U_FORTIFY_SOURCE>"
    $<$<AND:$<CONFIG:Release>,$<CXX_COMPILER_ID:GNU>>:-Wno-format-truncation>
    $<$<CONFIG:Sanitize>:-O0>)
endfunction()

# Code that only the tests run (the stand-ins' libraries and programs) in the
# sanitizer builds: -O0, as the test code. The optimised build keeps its flags
# there: the benchmarks measure against the stand-ins.
function(zav_test_support_code)
  foreach(dir ${ARGN})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
        target_compile_options(${t} PRIVATE $<$<CONFIG:Sanitize>:-O0>)
      endif()
    endforeach()
  endforeach()
endfunction()

function(zav_test_program name)
  cmake_parse_arguments(Z "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${Z_SOURCES})
  target_link_libraries(${name} PRIVATE ${Z_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  zav_warnings(${name})
  zav_test_code(${name})
  # NO_PRETTY_VALUES: a value-parameterized test is named by its index (or its
  # suite's name generator), never by the printed parameter, whose bytes of a
  # struct differ from build to build.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300)
endfunction()

function(zav_library target)
  cmake_parse_arguments(Z "SHARED" "" "DEPS;TEST_DEPS;EXCLUDE;OWN_TESTS;NO_UNITY" ${ARGN})
  if(Z_NO_UNITY)
    set_source_files_properties(${Z_NO_UNITY} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  # A platform's own implementation of a file sits beside it as <name>_win.cc:
  # the Windows build takes it instead of <name>.cc, the others leave it out.
  file(GLOB win_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_win.cc)
  if(win_srcs)
    list(REMOVE_ITEM srcs ${win_srcs})
    if(WIN32)
      foreach(w ${win_srcs})
        string(REGEX REPLACE "_win\\.cc$" ".cc" posix ${w})
        list(REMOVE_ITEM srcs ${posix})
      endforeach()
      list(APPEND srcs ${win_srcs})
      # They repeat file-scope helper names among themselves.
      set_source_files_properties(${win_srcs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
  if(NOT BUILD_TESTING)
    set(tests "")
  endif()
  foreach(x ${Z_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  if(srcs AND Z_SHARED)
    add_library(${target} SHARED ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${Z_DEPS} Threads::Threads)
    target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL")
    zav_warnings(${target})
  elseif(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${Z_DEPS} Threads::Threads)
    zav_warnings(${target})
  else()
    # Headers only (so far).
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${Z_DEPS} Threads::Threads)
  endif()
  foreach(x ${Z_OWN_TESTS})
    if(NOT BUILD_TESTING)
      break()
    endif()
    list(REMOVE_ITEM tests ${CMAKE_CURRENT_SOURCE_DIR}/${x})
    get_filename_component(n ${x} NAME_WE)
    zav_test_program(${n} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${x} DEPS ${target} ${Z_TEST_DEPS})
  endforeach()
  if(tests)
    zav_test_program(${target}_tests SOURCES ${tests} DEPS ${target} ${Z_TEST_DEPS})
    # Each test file's name is an alias of the program that holds it: a
    # folder that sets a definition or a dependency on it by that name gets
    # an error (set it on <target>_tests) instead of an `if(TARGET ...)` that
    # is quietly false.
    foreach(t ${tests})
      get_filename_component(n ${t} NAME_WE)
      add_executable(${n} ALIAS ${target}_tests)
    endforeach()
  endif()
endfunction()

function(zav_com_module target)
  cmake_parse_arguments(Z "" "" "SOURCES;DEPS" ${ARGN})
  set(map ${PROJECT_SOURCE_DIR}/platform/com/com_module.map)
  add_library(${target} SHARED ${Z_SOURCES})
  target_link_libraries(${target} PRIVATE ${Z_DEPS} plat_com)
  if(WIN32)
    # A DLL on the system's COM: the same four entry points, by a .def file.
    set(map ${PROJECT_SOURCE_DIR}/platform/com/com_module.def)
    target_sources(${target} PRIVATE ${map})
    target_link_libraries(${target} PRIVATE ole32 oleaut32 uuid)
    set_target_properties(${target} PROPERTIES PREFIX "")
    # The system's headers declare the entry points __stdcall, decorated
    # (_DllGetClassObject@12) on 32-bit x86; the .def exports them by their
    # plain names, as the system looks them up.
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_link_options(${target} PRIVATE "LINKER:--enable-stdcall-fixup")
    endif()
  else()
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}"
                        "LINKER:--exclude-libs,ALL")
  endif()
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${map})
  zav_warnings(${target})
endfunction()

# zav_bench(<name> <source> DEPS <libs...>): one benchmark program on the
# harness of bench/harness.h (scripts/bench.sh runs them all).
function(zav_bench name source)
  cmake_parse_arguments(Z "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  # Google Benchmark stays linkable for micro-measures of a program's own; the
  # measures that scripts/bench.sh reports go through the harness.
  target_link_libraries(${name} PRIVATE ${Z_DEPS} benchmark::benchmark Threads::Threads)
  zav_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY ZAV_BENCHES ${name})
endfunction()

# zav_fuzz(<name> <source> DEPS <libs...>): one libFuzzer target.
function(zav_fuzz name source)
  cmake_parse_arguments(Z "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${Z_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  zav_warnings(${name})
  # `fuzz_targets` builds every fuzz target and only what they need.
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${name})
endfunction()
