# Writes the desktop entry for a program path. Included at configure time (the build tree's
# entry) and again at install time, where the prefix is known only then (a package's /usr).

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

function(tarnwick_write_desktop_entry template program entry)
    tarnwick_desktop_exec("${program}" TARNWICK_DESKTOP_EXEC)
    configure_file("${template}" "${entry}" @ONLY)
endfunction()
