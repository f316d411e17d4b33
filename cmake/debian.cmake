# The Debian packages: one per install component (cmake/install.cmake), made
# by `cpack -G DEB` in the build folder. Binaries are stripped, their debug
# symbols go to <package>-dbgsym (.ddeb), dependencies on system libraries
# come from dpkg-shlibdeps and those between our own packages from the table
# below. Each package carries copyright and changelog.gz in
# /usr/share/doc/<package>/.
#
# ZAV_PACKAGE_MAINTAINER names the maintainer (Maintainer field, changelog).

set(ZAV_PACKAGE_MAINTAINER "Zav telephony components team <components@zav-telephony.org>"
    CACHE STRING "Maintainer of the Debian packages (name <address>)")

# component | package | section | summary | description
# (the summary fits the 80-column rule with the package name in front of it)
set(ZAV_PACKAGES
  "libzavcom1|libzavcom1|libs|COM runtime of the telephony components"
  "The shared runtime every host and component of a process loads: apartments and their message loops, automation strings and variants, IDispatch served from type information, connection points, the global interface table and the class registry (per user, and drop-in files for every user)."
  "libzavuser1|libzavuser1|libs|window table of the telephony components"
  "Window handles and per-thread message queues (PostMessage targets) shared by a host and the libraries it loads. The CAP call-control library posts its notices there."
  "libdrovel1|libdrovel1|libs|CAP call-control library of the telephony components"
  "Drovel drives an internet phone line through a call server speaking the CAP XML protocol over TCP: it logs users in with a nonce-based password proof, dials, redials, holds, answers and hangs up, and posts login results, errors and call-state changes to a host window."
  "libadrona1|libadrona1|libs|address-refinement client of the telephony components"
  "Adrona sends a free-text address to an address-refinement server over TCP in one fixed-width request and returns the server's candidate addresses through getter functions."
  "components|zav-components|libs|automation components of the telephony suite"
  "Vonaril, the in-process automation component that signs a user in to the operator's PC-phone gateway and lets the host place calls, configure call handling, send and browse SMS, and manage voice-box and voice messages. The module is registered for every user by a drop-in file of the class registry, and removing the package unregisters it."
  "dev|libzav-dev|libdevel|development files of the telephony components"
  "Headers of the COM runtime (HRESULT, BSTR, VARIANT, IUnknown, IDispatch, apartments, CoCreateInstance), of the IZavAdi interface and of the Drovel and Adrona C libraries, pkg-config files (zavcom, vonaril, drovel, adrona), the per-module lock count library and C and C++ examples."
  "python|python3-zavcom|python|Python bindings of the telephony components"
  "zavcom, a binding that creates and drives automation objects (methods, properties, events on an asyncio-friendly queue), and ctypes bindings of the Drovel and Adrona libraries, with examples."
  "programs|zav-tools|comm|programs of the telephony components"
  "regsvr32 (the registration tool), zavsh (a dispatch shell), zavpkt (the gateway packet tool), zavwav (voice files to WAV), drovelhost and adrona (command-line hosts of the CAP and address libraries), Tidewell (the updater) with tidewell-sign, and Pelmark (the engine registrar)."
  "peers|zav-test-peers|devel|server stand-ins for testing the telephony components"
  "Test tools: scriptable stand-ins of the servers outside the system (the operator's gateway and web host, the CAP call server, the address-refinement engine and the update file server), for trying and testing the components without the real servers. They are installed in /usr/libexec/zav-peers, not on PATH, and are not meant for production use.")

# Packages our packages need besides what dpkg-shlibdeps finds (it cannot see
# across the packages of one build).
set(ZAV_COMPONENT_DEPENDS_components libzavcom1)
set(ZAV_COMPONENT_DEPENDS_libdrovel1 libzavuser1)
set(ZAV_COMPONENT_DEPENDS_dev libzavcom1 libzavuser1 libdrovel1 libadrona1 components)
set(ZAV_COMPONENT_DEPENDS_python libzavcom1 libzavuser1 libdrovel1 libadrona1)
set(ZAV_COMPONENT_DEPENDS_programs libzavcom1 libzavuser1 libdrovel1 libadrona1)
set(ZAV_COMPONENT_DEPENDS_peers)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME zav)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZAV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZAV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack strips what it split the debug symbols from (the build has -g).
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/fix_dbgsym.cmake)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Our own libraries, for dpkg-shlibdeps to find (their package information
# comes from the component dependencies above).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/platform/com ${CMAKE_BINARY_DIR}/platform/ui
    ${CMAKE_BINARY_DIR}/capclient ${CMAKE_BINARY_DIR}/addressclient)
set(CPACK_COMPONENTS_ALL)

# Wraps text into lines of at most 72 columns (the extended description).
function(zav_wrap out text)
  string(REPLACE " " ";" words "${text}")
  set(line "")
  set(result "")
  foreach(w ${words})
    string(LENGTH "${line} ${w}" len)
    if(line STREQUAL "")
      set(line "${w}")
    elseif(len GREATER 72)
      string(APPEND result "${line}\n")
      set(line "${w}")
    else()
      string(APPEND line " ${w}")
    endif()
  endforeach()
  set(${out} "${result}${line}" PARENT_SCOPE)
endfunction()

# Maintainer scripts and the copyright and changelog of every package.
set(ZAV_DEBIAN_DIR ${CMAKE_BINARY_DIR}/debian)

list(LENGTH ZAV_PACKAGES n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  list(GET ZAV_PACKAGES ${i} head)
  math(EXPR j "${i} + 1")
  list(GET ZAV_PACKAGES ${j} description)
  string(REPLACE "|" ";" head "${head}")
  list(GET head 0 component)
  list(GET head 1 package)
  list(GET head 2 section)
  list(GET head 3 summary)
  string(TOUPPER ${component} C)
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${C}_PACKAGE_SECTION ${section})
  zav_wrap(description "${description}")
  set(CPACK_COMPONENT_${C}_DESCRIPTION "${summary}\n${description}")
  set(CPACK_COMPONENT_${C}_DEPENDS ${ZAV_COMPONENT_DEPENDS_${component}})

  set(PACKAGE ${package})
  set(doc ${ZAV_DEBIAN_DIR}/${package})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${doc}/copyright COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${doc}/changelog @ONLY)
  execute_process(COMMAND gzip -9nf ${doc}/changelog)
  install(FILES ${doc}/copyright ${doc}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  # Lintian overrides, each with the reason on the comment line above it.
  set(overrides ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides/${package})
  if(EXISTS ${overrides})
    install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            COMPONENT ${component})
  endif()
endforeach()

# Libraries in the linker's folder: shlibs files and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
foreach(c LIBZAVCOM1 LIBZAVUSER1 LIBDROVEL1 LIBADRONA1)
  set(CPACK_DEBIAN_${c}_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
  set(CPACK_DEBIAN_${c}_PACKAGE_MULTIARCH same)
endforeach()
set(CPACK_DEBIAN_DEV_PACKAGE_MULTIARCH same)

# The programs' windows need the Korean font their texts are set in.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "fonts-nanum")

# The Python package: the interpreter the binding was built for, and
# byte-compiling on installation, clean-up on removal.
if(TARGET zavcom)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor})")
  set(PACKAGE python3-zavcom)
  foreach(script postinst prerm)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/python.${script}.in
                   ${ZAV_DEBIAN_DIR}/python3-zavcom/${script} @ONLY)
    file(CHMOD ${ZAV_DEBIAN_DIR}/python3-zavcom/${script} PERMISSIONS OWNER_READ OWNER_WRITE
         OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
      ${ZAV_DEBIAN_DIR}/python3-zavcom/postinst ${ZAV_DEBIAN_DIR}/python3-zavcom/prerm)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
else()
  list(REMOVE_ITEM CPACK_COMPONENTS_ALL python)
endif()

include(CPack)
