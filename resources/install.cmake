# The desktop entry and the install layout: the binary in bin/, its resources (the agent
# with its node_modules) in share/tarn-wick/, the entry and the icon where desktops look.
include(GNUInstallDirs)

# Quotes a program path for an entry's Exec key: one argument in double quotes, with the
# characters that are special inside them escaped, and percent signs doubled.
function(tarnwick_desktop_exec program out_var)
    string(REPLACE "\\" "\\\\" quoted "${program}")
    foreach(special "\"" "`" "$")
        string(REPLACE "${special}" "\\${special}" quoted "${quoted}")
    endforeach()
    string(REPLACE "%" "%%" quoted "${quoted}")
    # The value itself is an escaped string: each backslash is written twice again.
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    set(${out_var} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

tarnwick_desktop_exec("${CMAKE_INSTALL_FULL_BINDIR}/tarn-wick" TARNWICK_DESKTOP_EXEC)
configure_file(${PROJECT_SOURCE_DIR}/resources/tarn-wick.desktop.in
    ${PROJECT_BINARY_DIR}/resources/tarn-wick.desktop @ONLY)

if(TARGET tarn-wick)
    install(TARGETS tarn-wick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/agent/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/tarn-wick/agent
    PATTERN ".tarnwick-lock.sha256" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/resources/tarn-wick.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/tarn-wick.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
