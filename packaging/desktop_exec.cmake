# nivlet_exec_command(OUT PATH): the Exec value that starts PATH, spelt as the program
# spells its own entries (src/platform/linux/desktop_exec.cpp): quoted when it holds a
# reserved character; inside the quotes ", `, $ and \ take a backslash, which the string
# escape doubles; % is doubled, and a path holding it goes after /usr/bin/env.
function(nivlet_exec_command out path)
  string(REPLACE "%" "%%" value "${path}")
  if(path STREQUAL "" OR path MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`%]")
    string(REPLACE "\\" "\\\\\\\\" value "${value}")
    foreach(special "\"" "`" "$")
      string(REPLACE "${special}" "\\\\${special}" value "${value}")
    endforeach()
    set(value "\"${value}\"")
  endif()
  if(path MATCHES "%")
    set(value "/usr/bin/env ${value}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
