# The desktop entry and the install layout: the binary in bin/, its resources (the bundled
# agent) in share/tarn-wick/, the entry and the icon where desktops look.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/desktop-entry.cmake)

set(TARNWICK_DESKTOP_TEMPLATE ${PROJECT_SOURCE_DIR}/resources/tarn-wick.desktop.in)
tarnwick_write_desktop_entry(${TARNWICK_DESKTOP_TEMPLATE}
    "${CMAKE_INSTALL_FULL_BINDIR}/tarn-wick" ${PROJECT_BINARY_DIR}/resources/tarn-wick.desktop)

if(TARGET tarn-wick)
    install(TARGETS tarn-wick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The agent as the build bundled it (agent-bundle.cmake): what runs, without node_modules.
install(DIRECTORY ${TARNWICK_AGENT_BUNDLE}/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/tarn-wick/agent USE_SOURCE_PERMISSIONS)
# The installed entry names the binary under the prefix of this installation.
set(TARNWICK_INSTALLED_ENTRY ${PROJECT_BINARY_DIR}/resources/installed/tarn-wick.desktop)
install(CODE "
    include(\"${CMAKE_CURRENT_LIST_DIR}/desktop-entry.cmake\")
    tarnwick_write_desktop_entry(\"${TARNWICK_DESKTOP_TEMPLATE}\"
        \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarn-wick\" \"${TARNWICK_INSTALLED_ENTRY}\")
")
install(FILES ${TARNWICK_INSTALLED_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/tarn-wick.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Software centres list the installed application by it, and offer its removal there.
install(FILES ${PROJECT_SOURCE_DIR}/resources/tarn-wick.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
