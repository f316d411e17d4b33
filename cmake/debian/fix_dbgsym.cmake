# Run by CPack after the packages are built (CPACK_POST_BUILD_SCRIPTS). The
# debug-symbol packages CPack 3.25 makes list their files in DEBIAN/md5sums
# with the absolute path of the staging folder instead of the path inside the
# package, so `dpkg --verify` and lintian find none of them. This rewrites
# those lines to package paths, adds the documentation folder as a link to
# that of the package whose symbols it holds (as Debian's own debug-symbol
# packages do: copyright and changelog are that package's), and rebuilds it,
# with xz at its fastest level: the symbols are most of what the packages
# hold, and xz's default level takes six times as long for a fifth less.
foreach(ddeb ${CPACK_PACKAGE_FILES})
  if(NOT ddeb MATCHES "\\.ddeb$")
    continue()
  endif()
  set(tree ${ddeb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${ddeb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/md5sums sums)
  string(REGEX REPLACE "  /[^\n]*-dbgsym/usr/lib/debug/" "  usr/lib/debug/" sums "${sums}")
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
  file(STRINGS ${tree}/DEBIAN/control package REGEX "^Package: ")
  string(REGEX REPLACE "^Package: (.*)-dbgsym$" "\\1" package "${package}")
  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${package} ${tree}/usr/share/doc/${package}-dbgsym SYMBOLIC)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -z1 -b ${tree} ${ddeb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
