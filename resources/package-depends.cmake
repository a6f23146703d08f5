# Read by cpack before it makes the package: adds the Depends of the shared libraries the
# application's binary links to the fixed ones, as dpkg-shlibdeps finds them for any Debian
# package and in the order CPack's own scan gave them.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
find_program(TARNWICK_SHLIBDEPS dpkg-shlibdeps REQUIRED)
# dpkg-shlibdeps reads the package's name from a debian/control in its working folder.
set(TARNWICK_SHLIBDEPS_DIR ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
file(MAKE_DIRECTORY ${TARNWICK_SHLIBDEPS_DIR}/debian)
file(TOUCH ${TARNWICK_SHLIBDEPS_DIR}/debian/control)
execute_process(COMMAND ${TARNWICK_SHLIBDEPS} -O ${CPACK_TARNWICK_BINARY}
    WORKING_DIRECTORY ${TARNWICK_SHLIBDEPS_DIR}
    OUTPUT_VARIABLE TARNWICK_SHLIBS OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE TARNWICK_SHLIBS_ERROR RESULT_VARIABLE TARNWICK_SHLIBS_RESULT)
if(NOT TARNWICK_SHLIBS_RESULT EQUAL 0 OR NOT TARNWICK_SHLIBS MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps found no Depends for ${CPACK_TARNWICK_BINARY}: "
        "${TARNWICK_SHLIBS_ERROR}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" TARNWICK_SHLIBS "${TARNWICK_SHLIBS}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${TARNWICK_SHLIBS}")
