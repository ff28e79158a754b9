# Tests: GoogleTest built for the target from Debian's sources, run by CTest through Wine.
option(QUELO_CHECKED "Build with libstdc++ assertions and trapping UBSan" ON)
if(QUELO_CHECKED)
    # Bounds faults abort (exit 3), undefined behaviour traps (exit 29): either fails the test.
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
    add_compile_options(-fsanitize=undefined -fsanitize-undefined-trap-on-error)
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

include(GoogleTest)

# quelo_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>] [DEPENDS <targets...>]
#                 [RESOURCE_LOCK <name>])
# One test program; each TEST in it becomes a CTest test run under Wine. The discovery runs at
# test time, so building needs no Wine prefix. DEPENDS names programs or modules the test
# starts or loads; their paths reach the test as QUELO_BIN_DIR. RESOURCE_LOCK keeps the tests of
# every program naming the same lock from running at the same time (state of the one Wine user).
function(quelo_add_gtest name)
    cmake_parse_arguments(T "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;DEPENDS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        QUELO_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
        QUELO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    if(T_DEPENDS)
        add_dependencies(${name} ${T_DEPENDS})
    endif()
    set(_props TIMEOUT ${T_TIMEOUT})
    if(T_RESOURCE_LOCK)
        list(APPEND _props RESOURCE_LOCK ${T_RESOURCE_LOCK})
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${_props})
endfunction()
