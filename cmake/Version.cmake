# The one version of every program of the system. The wizard binds each settings text to
# numbers 1 and 4 of its own file version and the browser checks the text with its own, so
# the programs built together must carry the same numbers: they all take them from here.
set(QM_VERSION_MAJOR 1)
set(QM_VERSION_MINOR 1)
set(QM_VERSION_BUILD 22)
set(QM_VERSION_REVISION 1)
set(QM_VERSION_TEXT "${QM_VERSION_MAJOR}.${QM_VERSION_MINOR}.${QM_VERSION_BUILD}.${QM_VERSION_REVISION}")
set(QM_PRODUCT_VERSION_TEXT "${QM_VERSION_MAJOR}.${QM_VERSION_MINOR}")

set(QM_VERSION_TEMPLATES ${CMAKE_CURRENT_LIST_DIR})
configure_file(${QM_VERSION_TEMPLATES}/QmVersion.h.in ${CMAKE_BINARY_DIR}/generated/QmVersion.h @ONLY)

# QmVersion.h: the numbers for resources and for tests. A program reads its version from its
# own version resource at run time (ReadOwnFileVersion), never from this header.
add_library(qm_version INTERFACE)
target_include_directories(qm_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# qm_version_resource(<target> <description>): gives a program or library its version
# resource, built from the numbers above.
function(qm_version_resource target description)
  get_target_property(type ${target} TYPE)
  get_target_property(output ${target} OUTPUT_NAME)
  if(NOT output)
    set(output ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    set(QM_ORIGINAL_FILENAME "${output}.dll")
    set(QM_FILE_TYPE VFT_DLL)
  else()
    set(QM_ORIGINAL_FILENAME "${output}.exe")
    set(QM_FILE_TYPE VFT_APP)
  endif()
  set(QM_INTERNAL_NAME "${output}")
  set(QM_FILE_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${QM_VERSION_TEMPLATES}/VersionInfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
