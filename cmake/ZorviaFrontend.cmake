# The front-end pipeline: a page and its sources become a dist folder with content-hashed
# names, and a front-end folder becomes a static library holding its asset table.

# Earlier configurations cached a dist folder in the source tree as the default; a build
# folder keeping that stale value would look for files nobody makes any more.
if(ZORVIA_FRONTEND_DIR STREQUAL "${PROJECT_SOURCE_DIR}/dist"
        AND NOT EXISTS "${PROJECT_SOURCE_DIR}/dist")
    set_property(CACHE ZORVIA_FRONTEND_DIR PROPERTY VALUE "")
endif()

# zorvia_frontend_dist(<target> ROOT <dir> OUTPUT <dist-dir> DOMAIN <platform-domain>)
# Builds <dist-dir> from <dir>/index.html, the /src/ files it references and <dir>/public/.
# <dist-dir>/index.html is the output that later steps depend on; a depfile written by the
# tool lists every input, so a change to any of them rebuilds the folder.
function(zorvia_frontend_dist target)
    cmake_parse_arguments(ARG "" "ROOT;OUTPUT;DOMAIN" "" ${ARGN})
    set(depfile "${ARG_OUTPUT}.d")
    add_custom_command(
        OUTPUT "${ARG_OUTPUT}/index.html"
        COMMAND zorvia_frontend_build
            --root "${ARG_ROOT}" --output "${ARG_OUTPUT}" --domain "${ARG_DOMAIN}"
            --depfile "${depfile}"
        DEPENDS zorvia_frontend_build
        DEPFILE "${depfile}"
        COMMENT "Building the front-end ${ARG_OUTPUT} from ${ARG_ROOT}"
        VERBATIM)
    add_custom_target(${target} DEPENDS "${ARG_OUTPUT}/index.html")
endfunction()

# zorvia_asset_table(<target> <frontend-dir> [<depends>...] [SYMBOL <name>])
# A static library defining `const zorvia::assets::AssetTable& zorvia::assets::<name>()`
# (default embedded_asset_table) from the files of <frontend-dir>. <depends> are the files
# or targets that make the folder; the files in it are tracked through a depfile.
function(zorvia_asset_table target frontend_dir)
    cmake_parse_arguments(ARG "" "SYMBOL" "" ${ARGN})
    if(NOT ARG_SYMBOL)
        set(ARG_SYMBOL embedded_asset_table)
    endif()
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
    add_custom_command(
        OUTPUT "${source}"
        COMMAND zorvia_asset_table_gen
            --root "${frontend_dir}" --output "${source}" --symbol "${ARG_SYMBOL}"
            --depfile "${source}.d"
        DEPENDS zorvia_asset_table_gen ${ARG_UNPARSED_ARGUMENTS}
        DEPFILE "${source}.d"
        COMMENT "Generating the asset table ${target} from ${frontend_dir}"
        VERBATIM)
    add_library(${target} STATIC "${source}")
    target_link_libraries(${target} PUBLIC zorvia_assets)
    zorvia_target_defaults(${target})
endfunction()
