# Warnings as errors for the project's own code only; system headers stay quiet.
function(zorvia_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wpedantic)
    # GCC 12 reports false overlaps inside std::string at -O3 (its bugs 105329 and 105651).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    # clang 16 does not yet announce the C++20 concepts level that libstdc++ 12 asks for before it
    # offers std::expected; the feature itself works. The sanitizer build uses clang.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(${target} PRIVATE
            $<$<COMPILE_LANGUAGE:CXX>:-Wno-macro-redefined -D__cpp_concepts=202002L>)
    endif()
    target_compile_features(${target} PUBLIC cxx_std_23)
endfunction()

# One static library per folder of native/src; portable folders never link GTK or WebKit.
function(zorvia_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/native/src")
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    zorvia_target_defaults(${name})
endfunction()

# A GoogleTest executable whose cases each become their own CTest result.
function(zorvia_unit_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} PkgConfig::GTEST)
    zorvia_target_defaults(${name})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    set_property(GLOBAL APPEND PROPERTY ZORVIA_UNIT_TESTS ${name})
endfunction()
