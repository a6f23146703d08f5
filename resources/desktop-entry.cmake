# Writes the desktop entry for a program path. Included at configure time (the build tree's
# entry) and again at install time, where the prefix is known only then (a package's /usr).
# scripts/run runs it as a script for the entry of its build:
#   cmake -DTARNWICK_DESKTOP_PROGRAM=/path/to/tarn-wick -DTARNWICK_DESKTOP_ENTRY=out.desktop \
#         -P resources/desktop-entry.cmake

# Writes a program path for an entry's Exec key. Percent signs are doubled. The path is
# quoted only when it holds a character that needs quoting there: some launchers (xdg-open on
# desktops it does not know) take the first word of Exec as the program, quotes included.
# Quoted, it is one argument in double quotes, with the characters that are special inside
# them escaped.
function(tarnwick_desktop_exec program out_var)
    string(REPLACE "%" "%%" value "${program}")
    # Blank, tab, newline, " ' \ > < ~ | & ; $ * ? # ( ) and the backtick.
    if(NOT program MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
        set(${out_var} "${value}" PARENT_SCOPE)
        return()
    endif()
    string(REPLACE "\\" "\\\\" value "${value}")
    foreach(special "\"" "`" "$")
        string(REPLACE "${special}" "\\${special}" value "${value}")
    endforeach()
    # The value itself is an escaped string: each backslash is written twice again.
    string(REPLACE "\\" "\\\\" value "${value}")
    set(${out_var} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(tarnwick_write_desktop_entry template program entry)
    tarnwick_desktop_exec("${program}" TARNWICK_DESKTOP_EXEC)
    configure_file("${template}" "${entry}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT TARNWICK_DESKTOP_PROGRAM OR NOT TARNWICK_DESKTOP_ENTRY)
        message(FATAL_ERROR
            "desktop-entry.cmake: give -DTARNWICK_DESKTOP_PROGRAM and -DTARNWICK_DESKTOP_ENTRY")
    endif()
    tarnwick_write_desktop_entry("${CMAKE_CURRENT_LIST_DIR}/tarn-wick.desktop.in"
        "${TARNWICK_DESKTOP_PROGRAM}" "${TARNWICK_DESKTOP_ENTRY}")
endif()
