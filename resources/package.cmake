# The Debian package (cpack -G DEB, run by scripts/package): the installed layout under /usr,
# stripped, with Depends from the shared-library scan plus what the application runs or talks
# to. The desktop and icon caches are refreshed by Debian's own triggers on the folders.

# The oldest Node the agent supports, as its package.json's engines names it.
file(READ ${PROJECT_SOURCE_DIR}/agent/package.json TARNWICK_AGENT_PACKAGE)
string(JSON TARNWICK_NODE_ENGINE GET "${TARNWICK_AGENT_PACKAGE}" engines node)
string(REGEX REPLACE "^>= *" "" TARNWICK_NODE_FLOOR "${TARNWICK_NODE_ENGINE}")
set(TARNWICK_PACKAGE_MAINTAINER "Tarn Wick developers <developers@tarnwick.invalid>")

# The documentation Debian asks of every package: the copyright and, for a package that is
# its own upstream, changelog.gz (compressed without a time stamp).
set(TARNWICK_PACKAGE_DOC ${CMAKE_INSTALL_DATADIR}/doc/tarn-wick)
set(TARNWICK_PACKAGE_CHANGELOG ${PROJECT_BINARY_DIR}/resources/debian/changelog.gz)
# The copyright file ends with the notices and licences of the npm packages bundled into the
# agent, which the package carries without their folders.
set(TARNWICK_PACKAGE_COPYRIGHT ${PROJECT_BINARY_DIR}/resources/debian/copyright)
install(CODE "
    file(READ \"${PROJECT_SOURCE_DIR}/resources/debian/copyright\" ours)
    file(READ \"${TARNWICK_AGENT_NOTICES}\" bundled)
    file(WRITE \"${TARNWICK_PACKAGE_COPYRIGHT}\" \"\${ours}\n\${bundled}\")
")
install(FILES ${TARNWICK_PACKAGE_COPYRIGHT} DESTINATION ${TARNWICK_PACKAGE_DOC})
install(CODE "
    file(MAKE_DIRECTORY \"${PROJECT_BINARY_DIR}/resources/debian\")
    execute_process(COMMAND gzip -9n -c \"${PROJECT_SOURCE_DIR}/resources/debian/changelog\"
        OUTPUT_FILE \"${TARNWICK_PACKAGE_CHANGELOG}\" COMMAND_ERROR_IS_FATAL ANY)
")
install(FILES ${TARNWICK_PACKAGE_CHANGELOG} DESTINATION ${TARNWICK_PACKAGE_DOC})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarn-wick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TARNWICK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "private connector URLs for this computer's MCP servers")
set(CPACK_PACKAGE_DESCRIPTION "Tarn Wick is a tray application that gives the MCP servers of one\n\
computer private connector URLs through a relay service, so that AI agents can\n\
call their tools from anywhere. It keeps the servers' configuration with per-tool\n\
read and write access, supervises the Node bridge agent, shows each server's\n\
tools, lets the user try a tool and lists the calls agents made.")
# Installed under /usr as the prefix the installation sees, so that the desktop entry names
# /usr/bin/tarn-wick.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' Depends come from dpkg-shlibdeps on the one binary (package-depends.cmake,
# read by cpack), not from CPack's own scan, which runs `file` once on each installed file.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/resources/package-depends.cmake)
set(CPACK_TARNWICK_BINARY ${PROJECT_BINARY_DIR}/src/tarn-wick)
# Besides those libraries (libsecret-1-0 among them): Node runs the agent, a Secret Service
# provider keeps the tokens (the alternatives Debian itself lists for one), and xdg-open
# opens the browser for sign-in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "nodejs (>= ${TARNWICK_NODE_FLOOR}), \
gnome-keyring | libkf5wallet-bin (>= 5.97) | keepassxc, xdg-utils")
# Qt's Wayland platform: without it a Wayland session (Debian's GNOME) runs the application
# through Xwayland, which works, so it is recommended rather than required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# npx, which many servers are started with, comes with npm. Suggested, not recommended: the
# application and its agent run without it, and a recommendation would make apt install npm's
# hundreds of node-* packages for every user, whose servers may start with no npx at all.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "npm")
include(CPack)
