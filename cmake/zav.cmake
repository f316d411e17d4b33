# Build conventions shared by every folder.
#
# zav_library(<target> [SHARED] [DEPS <libs...>] [TEST_DEPS <libs...>] [EXCLUDE <files...>])
#   Builds every *.cc of the calling folder that is not a *_test.cc into the
#   static library <target> (a shared one with SHARED), and every *_test.cc
#   into its own GoogleTest program, registered with CTest. New files need no
#   edit here: the glob is re-checked at each build. A shared library keeps
#   the symbols of the static libraries it links to itself (they are linked
#   into its users on their own).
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

function(zav_test_program name)
  cmake_parse_arguments(Z "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${Z_SOURCES})
  target_link_libraries(${name} PRIVATE ${Z_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  zav_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300)
endfunction()

function(zav_library target)
  cmake_parse_arguments(Z "SHARED" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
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
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    zav_test_program(${n} SOURCES ${t} DEPS ${target} ${Z_TEST_DEPS})
  endforeach()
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
