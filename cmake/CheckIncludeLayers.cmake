# Fails when a source under native/src includes a folder its layer must not see. Data flows one
# way (web view, bridge, access check, service, reply), and only shell/gtk/ touches the GUI
# toolkit and the web engine. Run: cmake -DSOURCE_DIR=<native/src> -P CheckIncludeLayers.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# What each folder may include of the project's own folders (besides itself).
set(allowed_core "")
set(allowed_js "")
set(allowed_web core)
set(allowed_config core web)
set(allowed_assets core web)
set(allowed_acl core web)
set(allowed_bridge acl core js)
set(allowed_services acl bridge config core js web)
set(allowed_shell acl bridge config core js web)
set(allowed_app acl assets bridge config core js services shell web)
set(project_folders app acl assets bridge config core js services shell web)
set(toolkit_headers gtk gdk gdk-pixbuf gio glib gobject webkit libsoup X11)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.hpp"
    "${SOURCE_DIR}/*.in")
set(findings "")
foreach(source IN LISTS sources)
    string(REGEX MATCH "^[^/]+" folder "${source}")
    if(NOT folder IN_LIST project_folders)
        continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" header "${line}")
        string(REGEX MATCH "^[^/]+" top "${header}")
        if(top IN_LIST toolkit_headers OR header MATCHES "^shell/gtk/")
            if(NOT source MATCHES "^shell/gtk/")
                string(APPEND findings "  ${source}: ${header} (only shell/gtk/ may include it)\n")
            endif()
        elseif(top IN_LIST project_folders AND NOT top STREQUAL folder
               AND NOT top IN_LIST allowed_${folder})
            string(APPEND findings "  ${source}: ${header} (${folder}/ must not depend on ${top}/)\n")
        endif()
    endforeach()
endforeach()

if(findings)
    message(FATAL_ERROR "includes against the layers:\n${findings}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources follow the layers")
