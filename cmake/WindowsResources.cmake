# The Windows programs' icon and version resource, from the project's name and version.
set(DURORAZ_WINDOWS_COMPANY "Duroraz maintainers" CACHE STRING "CompanyName of the Windows programs' version resource")

function(duroraz_windows_resources target description)
  set(DURORAZ_RC_NAME ${target})
  set(DURORAZ_RC_DESCRIPTION "${description}")
  set(DURORAZ_RC_ICON ${PROJECT_SOURCE_DIR}/resources/windows/duroraz.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${DURORAZ_RC_ICON})
endfunction()
