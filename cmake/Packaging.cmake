# Install rules and the Debian packages (CPack DEB):
#   duroraz-desk           the desk, its desktop entry and icons, duroraz-admin
#   duroraz-visit-service  the reference visit and application service as a systemd unit
# biostar2-sim has no install rule: it stays a development tool.
#
# The unit and its settings use the absolute paths a Debian system expects (/lib/systemd/system,
# /etc/default); everything else goes under the install prefix (/usr in the packages).

set(DURORAZ_PACKAGE_MAINTAINER "Duroraz maintainers <duroraz@example.org>"
    CACHE STRING "Maintainer field of the Debian packages and their changelog")
set(DURORAZ_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages")
set(DURORAZ_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE PATH "Where the service's systemd unit is installed")

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_pkg_out ${PROJECT_BINARY_DIR}/packaging)
set(DURORAZ_DEB_VERSION ${PROJECT_VERSION}-${DURORAZ_PACKAGE_RELEASE})

# changelog.Debian.gz of each package: the history kept in packaging/changelog, compressed
# without a time stamp so that two builds of one version are the same.
file(MAKE_DIRECTORY ${_pkg_out})
execute_process(COMMAND gzip -9nc ${_pkg}/changelog
                OUTPUT_FILE ${_pkg_out}/changelog.Debian.gz RESULT_VARIABLE _gzip_rc)
if(NOT _gzip_rc EQUAL 0)
  message(FATAL_ERROR "could not compress the package changelog")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pkg}/changelog)

# duroraz_install_man(COMPONENT PAGE): a manual page, compressed as Debian installs them.
function(duroraz_install_man component page)
  string(REGEX MATCH "[0-9]$" section ${page})
  execute_process(COMMAND gzip -9nc ${_pkg}/man/${page} OUTPUT_FILE ${_pkg_out}/${page}.gz RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not compress the manual page ${page}")
  endif()
  install(FILES ${_pkg_out}/${page}.gz DESTINATION share/man/man${section} COMPONENT ${component})
endfunction()

# duroraz_package_docs(COMPONENT PACKAGE): the copyright and changelog Debian wants in every package.
function(duroraz_package_docs component package)
  install(FILES ${_pkg}/copyright ${_pkg_out}/changelog.Debian.gz
          DESTINATION share/doc/${package} COMPONENT ${component})
endfunction()

# duroraz_install_docs(COMPONENT PACKAGE FILE...): documents (relative to the source tree) into
# /usr/share/doc/PACKAGE, keeping their folders below docs/. A link of a Markdown file to a
# document that is not installed with it keeps only its text, so that no installed link leads
# nowhere.
function(duroraz_install_docs component package)
  set(shipped)
  foreach(file IN LISTS ARGN)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/docs ${PROJECT_SOURCE_DIR}/${file})
    list(APPEND shipped ${rel})
  endforeach()
  foreach(file IN LISTS ARGN)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/docs ${PROJECT_SOURCE_DIR}/${file})
    get_filename_component(dir ${rel} DIRECTORY)
    set(source ${PROJECT_SOURCE_DIR}/${file})
    if(file MATCHES "\\.md$")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
      file(READ ${source} text)
      string(REGEX MATCHALL "\\]\\([^)#:]+[)#]" targets "${text}")
      # No brackets left in the list: CMake does not split a list inside them.
      string(REPLACE "](" "" targets "${targets}")
      list(REMOVE_DUPLICATES targets)
      foreach(target IN LISTS targets)
        string(REGEX REPLACE ".$" "" target "${target}")
        if(NOT target IN_LIST shipped)
          string(REGEX REPLACE "([][.*+?^$()|\\])" "\\\\\\1" pattern "${target}")
          string(REGEX REPLACE "([^!])\\[([^]]*)\\]\\(${pattern}(#[^)]*)?\\)" "\\1\\2" text "${text}")
        endif()
      endforeach()
      set(source ${_pkg_out}/doc/${package}/${rel})
      file(WRITE ${source}.new "${text}")
      file(COPY_FILE ${source}.new ${source} ONLY_IF_DIFFERENT)
      file(REMOVE ${source}.new)
    endif()
    install(FILES ${source} DESTINATION share/doc/${package}/${dir} COMPONENT ${component})
  endforeach()
endfunction()

if(DURORAZ_BUILD_DESK)
  install(TARGETS duroraz-desk duroraz-admin RUNTIME DESTINATION bin COMPONENT desk)
  install(FILES ${_pkg}/desk/duroraz-desk.desktop DESTINATION share/applications COMPONENT desk)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${_pkg}/icons/duroraz-desk-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME duroraz-desk.png COMPONENT desk)
  endforeach()
  install(FILES ${_pkg}/icons/duroraz-desk.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT desk)
  # What software centres show of the desk (AppStream).
  install(FILES ${_pkg}/desk/org.example.duroraz.metainfo.xml DESTINATION share/metainfo COMPONENT desk)
  # An example only: the live machine-wide file /etc/xdg/duroraz/deployment.ini is the
  # administrator's, and no package ships or replaces it.
  install(FILES ${_pkg}/desk/deployment.ini DESTINATION share/doc/duroraz-desk/examples COMPONENT desk)
  duroraz_install_docs(desk duroraz-desk docs/settings.md docs/desk.md
                       docs/screenshots/configuration.png docs/screenshots/input-box-visitor.png
                       docs/screenshots/new-version.png docs/screenshots/picker-company.png
                       docs/screenshots/picker-person-visited.png docs/screenshots/picker-visit-card.png
                       docs/screenshots/picker-visitor.png docs/screenshots/settings.png
                       docs/screenshots/visits.png docs/screenshots/on-site.png
                       docs/screenshots/visitor-pass.png docs/screenshots/visits-search.png
                       docs/screenshots/visits-ca.png docs/screenshots/visits-es.png)
  duroraz_install_man(desk duroraz-desk.1)
  duroraz_install_man(desk duroraz-admin.1)
  duroraz_package_docs(desk duroraz-desk)
endif()

if(DURORAZ_BUILD_SERVERS)
  # Installed as duroraz-visit-service: "visit-service" is too general a name for /usr/bin.
  install(TARGETS visit-service RUNTIME DESTINATION bin COMPONENT service)
  install(CODE [[
    set(_bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
    file(RENAME "${_bin}/visit-service" "${_bin}/duroraz-visit-service")
    message(STATUS "Renamed: ${_bin}/duroraz-visit-service")
  ]] COMPONENT service)
  install(FILES ${_pkg}/visit-service/duroraz-visit-service.service
          DESTINATION ${DURORAZ_SYSTEMD_UNIT_DIR} COMPONENT service)
  install(FILES ${_pkg}/visit-service/default
          DESTINATION /etc/default RENAME duroraz-visit-service COMPONENT service)
  duroraz_install_docs(service duroraz-visit-service docs/visit-service.md)
  duroraz_install_man(service duroraz-visit-service.8)
  duroraz_package_docs(service duroraz-visit-service)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duroraz)
set(CPACK_PACKAGE_VENDOR "Duroraz")
set(CPACK_PACKAGE_CONTACT "${DURORAZ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The programs are stripped by CPack itself, which keeps their debug information in the
# -dbgsym packages (found by build id, /usr/lib/debug/.build-id/).
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebugPackages.cmake)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL)
if(DURORAZ_BUILD_DESK)
  list(APPEND CPACK_COMPONENTS_ALL desk)
endif()
if(DURORAZ_BUILD_SERVERS)
  list(APPEND CPACK_COMPONENTS_ALL service)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DURORAZ_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the shared libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DESK_PACKAGE_NAME duroraz-desk)
set(CPACK_DEBIAN_DESK_PACKAGE_SECTION misc)
# The programs load libcurl at their first request (src/platform/CurlOnDemand.cpp) and
# libxlsxwriter at their first workbook (src/report/WorkbookLibrary.cpp), so shlibdeps cannot
# see them. Qt's X11 and Wayland plugins are in libqt6gui6, which shlibdeps finds. Qt's own
# Catalan and Spanish texts come from Debian's Qt translations (the desk's own are inside the
# program).
set(CPACK_DEBIAN_DESK_PACKAGE_DEPENDS "libcurl4 (>= 7.71), qt6-translations-l10n")
get_property(_xlsx_soname GLOBAL PROPERTY DURORAZ_XLSXWRITER_SONAME)
if(_xlsx_soname MATCHES "^(.*)\\.so\\.([0-9]+)$")
  # Debian names a library's package after its soname: libxlsxwriter.so.4 is libxlsxwriter4.
  set(_xlsx_name ${CMAKE_MATCH_1})
  set(_xlsx_abi ${CMAKE_MATCH_2})
  set(_xlsx_package ${_xlsx_name}${_xlsx_abi})
  if(_xlsx_name MATCHES "[0-9]$")
    set(_xlsx_package ${_xlsx_name}-${_xlsx_abi})
  endif()
  string(TOLOWER ${_xlsx_package} _xlsx_package)
  string(APPEND CPACK_DEBIAN_DESK_PACKAGE_DEPENDS ", ${_xlsx_package}")
endif()
set(CPACK_COMPONENT_DESK_DESCRIPTION "reception desk for visitors of Biostar2 access-control sites
The receptionist registers visits (visitor, identity document, company, the
person visited, start and end) and hands out visit cards: users of the site's
Biostar2 server that are renamed after the visitor and enabled for the visit.
Visits live on a remote visit service; a date range exports to CSV or Excel.
.
This package holds the desk (with its desktop entry) and duroraz-admin, the
administrators' command-line companion.")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME duroraz-visit-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
# adduser and runuser (util-linux, essential) for the installation script.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    ${_pkg}/visit-service/postinst ${_pkg}/visit-service/prerm ${_pkg}/visit-service/postrm
    ${_pkg}/visit-service/conffiles)
set(CPACK_COMPONENT_SERVICE_DESCRIPTION "visit and application service of the Duroraz desk
The reference service the Duroraz desks keep their visits, company and
visitor catalogues, remote variables and update check on: JSON over HTTPS
with HTTP Basic, stored in SQLite or PostgreSQL.
.
It runs as the systemd unit duroraz-visit-service under its own system user,
with its database in /var/lib/duroraz-visit-service and its password,
certificate and key in /etc/duroraz/visit-service.")

# CPack indents the lines after the first (the synopsis) itself.
include(CPack)

if(DURORAZ_BUILD_TESTS AND DURORAZ_BUILD_DESK AND DURORAZ_BUILD_SERVERS)
  # Builds both packages from this build tree's programs and checks what they install.
  add_test(NAME packaging.debian_packages
           COMMAND bash ${_pkg}/test-packages.sh ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/package-test
                   ${DURORAZ_DEB_VERSION})
  set_tests_properties(packaging.debian_packages PROPERTIES TIMEOUT 600 LABELS packaging)
endif()
