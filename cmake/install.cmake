# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes of it. Included last by the root CMakeLists.txt, so every target is
# known; a deliverable that is not built is skipped.
#
#   lib/                      libzavcom.so (the COM runtime; libzavcom_module.a, the lock
#                             count of ComObject users), libZavUser.so (windows),
#                             the components libVonaril.so, libDrovel.so, libAdrona.so
#   bin/                      regsvr32, the host programs, Tidewell, Pelmark
#   libexec/zav-peers/        the stand-ins of the servers outside the system (for trying
#                             the components without the operator's servers)
#   include/zav/              the runtime's headers (platform/com, platform/base/wintypes.h),
#                             vonaril/zav_adi.h, the C headers of Drovel and Adrona
#   lib/pkgconfig/            zavcom.pc, vonaril.pc, drovel.pc, adrona.pc
#   lib/python3/dist-packages the Python binding zavcom
#   share/doc/zav/            README.md and the examples
#
# Installed programs find the libraries through RUNPATH $ORIGIN/../lib (peers:
# $ORIGIN/../../lib), libraries each other through $ORIGIN, so the tree works
# wherever it is unpacked. No entry is empty or relative to the current folder.
include(GNUInstallDirs)

set(ZAV_PEER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/zav-peers)
set(ZAV_PYTHON_DIR ${CMAKE_INSTALL_LIBDIR}/python3/dist-packages)

# No RUNPATH entry is ever empty or relative to the current folder. CMake's
# own rewrite at install time needs room, which it makes by padding the
# build-tree RUNPATH with empty entries, and an empty entry makes the loader
# search the folder a program is started from. So each installed target is
# built with its install RUNPATH followed by the build folders of the
# project's shared libraries (absolute, so that a program copied out of the
# build tree still finds them), and the install step cuts the entry down to
# the install RUNPATH (shorter, so it is rewritten in place).
set(ZAV_SHARED_LIBRARY_TARGETS plat_com plat_window Vonaril Drovel Adrona)

function(zav_install kind dest rpath)
  foreach(t ${ARGN})
    if(TARGET ${t})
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
      install(TARGETS ${t} ${kind} DESTINATION ${dest})
      install(CODE "file(RPATH_CHANGE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dest}/$<TARGET_FILE_NAME:${t}>\"
                     OLD_RPATH \"${built}\" NEW_RPATH \"${rpath}\")")
    endif()
  endforeach()
endfunction()

zav_install(LIBRARY ${CMAKE_INSTALL_LIBDIR} "$ORIGIN" plat_com plat_window Vonaril Drovel Adrona)
# The per-module lock count behind ComObject, linked into each host or module
# that implements objects of its own (a sink, say).
set_target_properties(plat_com_module PROPERTIES OUTPUT_NAME zavcom_module)
install(TARGETS plat_com_module ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
zav_install(RUNTIME ${CMAKE_INSTALL_BINDIR} "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}"
            regsvr32 zavsh zavpkt drovelhost adrona_cli Tidewell tidewell-sign Pelmark zavwav)
zav_install(RUNTIME ${ZAV_PEER_DIR} "$ORIGIN/../../${CMAKE_INSTALL_LIBDIR}"
            zav-gwpeer zav-webpeer zav-cappeer zav-addrpeer zav-filepeer)
zav_install(LIBRARY ${ZAV_PYTHON_DIR} "$ORIGIN/../.." zavcom)
# The ctypes bindings of the plain libraries go beside it (they find the
# libraries two folders up).
foreach(m adrona drovel)
  if(EXISTS ${PROJECT_SOURCE_DIR}/hosts/python/${m}.py)
    install(FILES ${PROJECT_SOURCE_DIR}/hosts/python/${m}.py DESTINATION ${ZAV_PYTHON_DIR})
  endif()
endforeach()

# Headers: the runtime's public interface keeps its include paths
# ("platform/com/com.h") under include/zav.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/com/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zav/platform/com
        FILES_MATCHING PATTERN "*.h" PATTERN "testdata" EXCLUDE PATTERN "runtime.h" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/platform/base/wintypes.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zav/platform/base)
install(FILES ${PROJECT_SOURCE_DIR}/platform/ui/window.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zav/platform/ui)
install(FILES ${CMAKE_BINARY_DIR}/include/vonaril/zav_adi.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zav/vonaril)
foreach(h capclient/drovel.h addressclient/adrona.h)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${h})
    install(FILES ${PROJECT_SOURCE_DIR}/${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zav)
  endif()
endforeach()

# pkg-config files, one per library; the prefix is where the .pc file lies.
foreach(pc zavcom vonaril drovel adrona)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/pkgconfig/${pc}.pc.in
                 ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zav-components)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Telephony components team <components@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Telephony components for office hosts: gateway phone, CAP line, address refinement, updater")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4, libssl3, libzip4, libqt6widgets6, fonts-nanum, python3")
include(CPack)
