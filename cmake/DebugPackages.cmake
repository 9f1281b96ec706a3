# Run by CPack after the packages are made (CPACK_POST_BUILD_SCRIPTS): completes the -dbgsym
# packages CPack's DEB generator writes beside each package. Its md5sums name the files by their
# absolute path in CPack's scratch folder (so dpkg --verify and lintian cannot find them), and the
# packages carry no copyright and no changelog. Each is unpacked, given md5sums relative to the
# root and its package's documents (a link to them), and built again.
#
# From CPackConfig.cmake: CPACK_PACKAGE_FILES, every package made.

find_program(_dpkg_deb dpkg-deb REQUIRED)

foreach(_ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _ddeb MATCHES "\\.ddeb$")
    continue()
  endif()
  get_filename_component(_dir ${_ddeb} DIRECTORY)
  get_filename_component(_name ${_ddeb} NAME_WE)
  set(_tree ${_dir}/${_name}.tree)
  file(REMOVE_RECURSE ${_tree})
  execute_process(COMMAND ${_dpkg_deb} -R ${_ddeb} ${_tree} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${_ddeb}")
  endif()
  execute_process(COMMAND ${_dpkg_deb} -f ${_ddeb} Package OUTPUT_VARIABLE _package
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  # As Debian's own debug packages: the documents folder is the package's, which it depends on.
  string(REGEX REPLACE "-dbgsym$" "" _main ${_package})
  file(MAKE_DIRECTORY ${_tree}/usr/share/doc)
  file(CREATE_LINK ${_main} ${_tree}/usr/share/doc/${_package} SYMBOLIC)

  file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE ${_tree} ${_tree}/*)
  list(FILTER _files EXCLUDE REGEX "^DEBIAN/")
  list(SORT _files)
  set(_md5sums "")
  foreach(_file IN LISTS _files)
    if(IS_SYMLINK ${_tree}/${_file})
      continue()
    endif()
    file(MD5 ${_tree}/${_file} _sum)
    string(APPEND _md5sums "${_sum}  ${_file}\n")
  endforeach()
  file(WRITE ${_tree}/DEBIAN/md5sums "${_md5sums}")
  file(CHMOD ${_tree}/DEBIAN/md5sums PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  execute_process(COMMAND ${_dpkg_deb} --root-owner-group -Zgzip -z6 -b ${_tree} ${_ddeb}
                  OUTPUT_QUIET RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot build ${_ddeb}")
  endif()
  file(REMOVE_RECURSE ${_tree})
endforeach()
