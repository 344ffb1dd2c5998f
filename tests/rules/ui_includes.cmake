# Fails when a file under ui/ reaches the desktop directly: an include of X11, xcb or any
# platform/ or app/ header, or Qt's X11 native interface. Views get what they need from the
# desktop through interfaces declared in ui/; app/ passes the implementations.
#   cmake -DUI_DIR=<src/ui> -P ui_includes.cmake
if(NOT IS_DIRECTORY "${UI_DIR}")
  message(FATAL_ERROR "no folder ${UI_DIR}")
endif()
file(GLOB_RECURSE files "${UI_DIR}/*.h" "${UI_DIR}/*.cpp")
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources under ${UI_DIR}")
endif()
set(bad "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines
       REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](X11/|xcb/|platform/|app/|shots/)|QX11Application|xcb_connection_t")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name "${UI_DIR}" "${file}")
    string(APPEND bad "  ui/${name}: ${line}\n")
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "ui/ reaches past its interfaces:\n${bad}")
endif()
message(STATUS "${count} files under ui/ include no platform code")
