# What `cmake --install` puts under the prefix, and the Debian packages CPack
# makes of it. Included last by the root CMakeLists.txt, so every target is
# known; a deliverable that is not built is skipped.
#
#   lib/<multiarch>/          the shared libraries a host links, with versioned
#                             SONAMEs: libzavcom.so.1 (the COM runtime),
#                             libZavUser.so.1 (windows), libDrovel.so.1,
#                             libAdrona.so.1; the -dev links libX.so and
#                             libzavcom_module.a (the lock count of ComObject users)
#   lib/<multiarch>/zav/      component modules loaded by name through the class
#                             registry (libVonaril.so, "Vonaril.dll"): unversioned
#   share/zav/classes.d/      their registrations for every user (Vonaril.reg)
#   bin/                      regsvr32, the host programs, Tidewell, Pelmark
#   share/man/man1/           a manual page per program (from --help, help2man)
#   libexec/zav-peers/        the stand-ins of the servers outside the system
#   include/zav/              the runtime's headers (platform/com, platform/base/wintypes.h
#                             and abi_barrier.h, platform/ui/window.h and its C twin
#                             window_c.h), vonaril/zav_adi.h and zav_adi_sink.h, the C
#                             headers of Drovel and Adrona
#   lib/<multiarch>/pkgconfig zavcom.pc, vonaril.pc, drovel.pc, adrona.pc
#   lib/python3/dist-packages the Python binding: the package zavcom (its extension
#                             _zavcom, the typed module vonaril with its stub, py.typed),
#                             and the ctypes bindings drovel.py and adrona.py
#   share/doc/<package>/      copyright, changelog; README.md and the examples
#
# Installed programs find the libraries through RUNPATH $ORIGIN/../lib/<multiarch>
# (peers: $ORIGIN/../../lib/<multiarch>), libraries each other through $ORIGIN,
# so the tree works wherever it is unpacked. No entry is empty or relative to
# the current folder.
#
# Every rule belongs to a component, and each component is one Debian package
# (the table at the end). The sections below set the default component, so a
# rule added to a section lands in that section's package.

set(ZAV_PEER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/zav-peers)
set(ZAV_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/zav)
set(ZAV_CLASSES_DIR ${CMAKE_INSTALL_DATADIR}/zav/classes.d)
set(ZAV_PYTHON_DIR lib/python3/dist-packages)
file(RELATIVE_PATH ZAV_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH ZAV_PEER_TO_LIB /${ZAV_PEER_DIR} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH ZAV_MODULE_TO_LIB /${ZAV_MODULE_DIR} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH ZAV_PYTHON_TO_LIB /${ZAV_PYTHON_DIR} /${CMAKE_INSTALL_LIBDIR})

# No RUNPATH entry is ever empty or relative to the current folder. CMake's
# own rewrite at install time needs room, which it makes by padding the
# build-tree RUNPATH with empty entries, and an empty entry makes the loader
# search the folder a program is started from. So each installed target is
# built with its install RUNPATH followed by the build folders of the
# project's shared libraries (absolute, so that a program copied out of the
# build tree still finds them), and the install step cuts the entry down to
# the install RUNPATH (shorter, so it is rewritten in place).
set(ZAV_SHARED_LIBRARY_TARGETS plat_com plat_window Vonaril Drovel Adrona)

# The RUNPATH a target is built with: its install RUNPATH, then the build
# folders of the shared libraries.
function(zav_build_rpath t rpath out)
  set(entries "${rpath}")
  foreach(lib ${ZAV_SHARED_LIBRARY_TARGETS})
    if(TARGET ${lib})
      get_target_property(lib_dir ${lib} BINARY_DIR)
      if(NOT lib_dir IN_LIST entries)
        list(APPEND entries "${lib_dir}")
      endif()
    endif()
  endforeach()
  list(JOIN entries ":" built)
  set_target_properties(${t} PROPERTIES INSTALL_RPATH "${built}" BUILD_WITH_INSTALL_RPATH ON)
  set(${out} "${built}" PARENT_SCOPE)
endfunction()

# Cuts the installed file's RUNPATH down to its install RUNPATH.
function(zav_install_rpath t dest built rpath)
  install(CODE "file(RPATH_CHANGE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dest}/$<TARGET_FILE_NAME:${t}>\"
                 OLD_RPATH \"${built}\" NEW_RPATH \"${rpath}\")")
endfunction()

function(zav_install kind dest rpath)
  foreach(t ${ARGN})
    if(TARGET ${t})
      zav_build_rpath(${t} "${rpath}" built)
      install(TARGETS ${t} ${kind} DESTINATION ${dest})
      zav_install_rpath(${t} ${dest} "${built}" "${rpath}")
    endif()
  endforeach()
endfunction()

# --- shared libraries: one runtime package per SONAME, the links in -dev
set(ZAV_SHARED_LIBS plat_com:libzavcom1 plat_window:libzavuser1 Drovel:libdrovel1
                    Adrona:libadrona1)
foreach(entry ${ZAV_SHARED_LIBS})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 t)
  list(GET entry 1 component)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES VERSION ${PROJECT_VERSION}
                          SOVERSION ${PROJECT_VERSION_MAJOR})
    zav_build_rpath(${t} "$ORIGIN" built)
    install(TARGETS ${t} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component}
            NAMELINK_COMPONENT dev)
    set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME ${component})
    zav_install_rpath(${t} ${CMAKE_INSTALL_LIBDIR} "${built}" "$ORIGIN")
    unset(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME)
  endif()
endforeach()

# --- component modules and their system-wide registration
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME components)
zav_install(LIBRARY ${ZAV_MODULE_DIR} "$ORIGIN/${ZAV_MODULE_TO_LIB}" Vonaril)
# The module registers itself (DllRegisterServer, through the regsvr32 just
# built) into its drop-in file; paths are then made relative to the drop-in's
# folder, so the registration holds wherever the tree is unpacked.
if(TARGET Vonaril AND TARGET regsvr32)
  file(RELATIVE_PATH ZAV_CLASSES_TO_MODULES /${ZAV_CLASSES_DIR} /${ZAV_MODULE_DIR})
  install(CODE "
    set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(reg \"\${dest}/${ZAV_CLASSES_DIR}/Vonaril.reg\")
    file(REMOVE \"\${reg}\")
    file(MAKE_DIRECTORY \"\${dest}/${ZAV_CLASSES_DIR}\")
    execute_process(COMMAND \${CMAKE_COMMAND} -E env ZAV_CLASS_REGISTRY=\${reg}
                      $<TARGET_FILE:regsvr32> /s \${dest}/${ZAV_MODULE_DIR}/Vonaril.dll
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"registering Vonaril.dll into \${reg} failed (\${rc})\")
    endif()
    file(REMOVE \"\${reg}.lock\")
    file(READ \"\${reg}\" text)
    string(REPLACE \"\\\"\${dest}/${ZAV_MODULE_DIR}/\" \"\\\"${ZAV_CLASSES_TO_MODULES}/\" text \"\${text}\")
    string(REPLACE \"\\\"\${dest}/${ZAV_MODULE_DIR}\\\"\" \"\\\"${ZAV_CLASSES_TO_MODULES}\\\"\" text \"\${text}\")
    string(FIND \"\${text}\" \"\${dest}/\" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR \"\${reg} names the install folder: \${text}\")
    endif()
    file(WRITE \"\${reg}\" \"\${text}\")
    file(CHMOD \"\${reg}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${reg}\")")
endif()

# --- programs and their manual pages
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME programs)
set(ZAV_PROGRAMS regsvr32 zavsh zavpkt drovelhost adrona_cli Tidewell tidewell-sign Pelmark zavwav)
zav_install(RUNTIME ${CMAKE_INSTALL_BINDIR} "$ORIGIN/${ZAV_BIN_TO_LIB}" ${ZAV_PROGRAMS})
# One line per program for the NAME section of its page.
set(ZAV_PROGRAM_SUMMARY_regsvr32 "register or unregister an in-process server")
set(ZAV_PROGRAM_SUMMARY_zavsh "drive an automation object from a script")
set(ZAV_PROGRAM_SUMMARY_zavpkt "build, dump and send gateway packets")
set(ZAV_PROGRAM_SUMMARY_drovelhost "drive the CAP call-control library from a script")
set(ZAV_PROGRAM_SUMMARY_adrona_cli "refine one address through the address engine")
set(ZAV_PROGRAM_SUMMARY_Tidewell "update an installation from its file server, then start the host")
set(ZAV_PROGRAM_SUMMARY_tidewell-sign "make and check the signed release lists of the updater")
set(ZAV_PROGRAM_SUMMARY_Pelmark "register the engine modules with the registration tool")
set(ZAV_PROGRAM_SUMMARY_zavwav "convert a raw voice file to a WAV file")
find_program(ZAV_HELP2MAN help2man)
if(ZAV_HELP2MAN AND CMAKE_BUILD_TYPE STREQUAL "Release")
  set(pages)
  foreach(t ${ZAV_PROGRAMS})
    if(TARGET ${t})
      set(page ${CMAKE_BINARY_DIR}/man/${t}.1)
      add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                ${ZAV_HELP2MAN} --no-info --no-discard-stderr --section 1
                --name ${ZAV_PROGRAM_SUMMARY_${t}} --output ${page} $<TARGET_FILE:${t}>
        COMMAND gzip -9nf ${page}
        DEPENDS ${t} VERBATIM)
      list(APPEND pages ${page}.gz)
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
              RENAME $<TARGET_FILE_NAME:${t}>.1.gz)
    endif()
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${pages})
endif()

# --- stand-ins of the outside servers (test tools, not on PATH)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME peers)
zav_install(RUNTIME ${ZAV_PEER_DIR} "$ORIGIN/${ZAV_PEER_TO_LIB}"
            zav-gwpeer zav-webpeer zav-cappeer zav-addrpeer zav-filepeer)

# --- the Python package: the binding, the ctypes bindings, the Python examples
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME python)
zav_install(LIBRARY ${ZAV_PYTHON_DIR}/zavcom "$ORIGIN/../${ZAV_PYTHON_TO_LIB}" zavcom)
if(TARGET zavcom)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/hosts/python/zavcom/ DESTINATION ${ZAV_PYTHON_DIR}/zavcom
          FILES_MATCHING PATTERN "*.py" PATTERN "*.pyi" PATTERN "py.typed")
endif()
# The ctypes bindings of the plain libraries go beside it.
foreach(m adrona drovel)
  if(EXISTS ${PROJECT_SOURCE_DIR}/hosts/python/${m}.py)
    install(FILES ${PROJECT_SOURCE_DIR}/hosts/python/${m}.py DESTINATION ${ZAV_PYTHON_DIR})
  endif()
endforeach()
set(ZAV_PYTHON_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-zavcom)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${ZAV_PYTHON_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.py")

# --- development files: headers, pkg-config, the static module library, the
#     C and C++ examples
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME dev)
set_target_properties(plat_com_module PROPERTIES OUTPUT_NAME zavcom_module)
install(TARGETS plat_com_module ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The runtime's public interface keeps its include paths
# ("platform/com/com.h") under include/zav.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/com/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zav/platform/com
        FILES_MATCHING PATTERN "*.h" PATTERN "testdata" EXCLUDE PATTERN "runtime.h" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/platform/base/wintypes.h ${PROJECT_SOURCE_DIR}/platform/base/abi_barrier.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zav/platform/base)
install(FILES ${PROJECT_SOURCE_DIR}/platform/ui/window.h ${PROJECT_SOURCE_DIR}/platform/ui/window_c.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zav/platform/ui)
install(FILES ${CMAKE_BINARY_DIR}/include/vonaril/zav_adi.h
              ${CMAKE_BINARY_DIR}/include/vonaril/zav_adi_sink.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zav/vonaril)
foreach(h capclient/drovel.h addressclient/adrona.h)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${h})
    install(FILES ${PROJECT_SOURCE_DIR}/${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zav)
  endif()
endforeach()

# pkg-config files, one per template in cmake/pkgconfig, written at install
# time for the prefix installed into (the one CPack or `cmake --install
# --prefix` gives), so their paths are plain absolute ones: @prefix@,
# @libdir@, @includedir@, @moduledir@, and @rpath@, empty for a library
# folder the linker searches anyway.
file(GLOB ZAV_PC_TEMPLATES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/pkgconfig/*.pc.in)
foreach(template ${ZAV_PC_TEMPLATES})
  get_filename_component(pc ${template} NAME_WE)
  install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(libdir \"\${prefix}/${CMAKE_INSTALL_LIBDIR}\")
    set(includedir \"\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}/zav\")
    set(moduledir \"\${prefix}/${ZAV_MODULE_DIR}\")
    set(rpath \"-Wl,-rpath,\\\${libdir}\")
    if(prefix MATCHES \"^/usr(/local)?/?$\")
      set(rpath \"\")
    endif()
    set(PROJECT_VERSION ${PROJECT_VERSION})
    configure_file(${template} \"\$ENV{DESTDIR}\${libdir}/pkgconfig/${pc}.pc\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${libdir}/pkgconfig/${pc}.pc\")")
endforeach()

set(ZAV_DEV_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/libzav-dev)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${ZAV_DEV_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${ZAV_DEV_DOCDIR}/examples
        PATTERN "*.py" EXCLUDE)
unset(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME)

include(cmake/debian.cmake)
