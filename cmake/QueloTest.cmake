# Tests: GoogleTest built for the target from Debian's sources, run by CTest through Wine.
# The checked build is every build but the release build.
if(QUELO_RELEASE)
    set(QUELO_CHECKED OFF)
else()
    set(QUELO_CHECKED ON)
endif()
if(QUELO_CHECKED)
    # Bounds faults abort (exit 3), undefined behaviour traps (exit 29): either fails the test.
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
    # The test seams (QUELO_TEST_SEAMS) are a build option of their own, see CMakeLists.txt.
    add_compile_options(-fsanitize=undefined -fsanitize-undefined-trap-on-error)
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# quelo_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>] [DEPENDS <targets...>]
#                 [SHARDS <n>] [RESOURCE_LOCK <name>])
# One test program, run whole under Wine as one CTest test named <name> (a test program must
# pass run whole and in any order). With SHARDS, a slow program runs as <n> CTest tests
# <name>/<i> through GoogleTest's sharding variables, so that they can run side by side.
# TIMEOUT bounds one run of the program (or of one shard). DEPENDS names programs or modules
# the test starts or loads; their paths reach the test as QUELO_BIN_DIR. RESOURCE_LOCK keeps
# programs naming the same lock from running at the same time (state of the one Wine user, the
# one screen and mouse); it may name several locks, separated by ";".
function(quelo_add_gtest name)
    # RESOURCE_LOCK takes several values: a one-value keyword would keep only the first of
    # "a;b" (the list splits in ARGN) and drop the others without a word.
    cmake_parse_arguments(T "" "TIMEOUT;SHARDS" "SOURCES;LIBS;DEPENDS;RESOURCE_LOCK" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        QUELO_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
        QUELO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    if(T_DEPENDS)
        add_dependencies(${name} ${T_DEPENDS})
    endif()
    if(T_SHARDS AND T_SHARDS GREATER 1)
        math(EXPR last "${T_SHARDS} - 1")
        foreach(i RANGE ${last})
            add_test(NAME ${name}/${i} COMMAND ${name} --gtest_shuffle)
            set_tests_properties(${name}/${i} PROPERTIES
                TIMEOUT ${T_TIMEOUT}
                LABELS ${name}
                ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
            if(T_RESOURCE_LOCK)
                set_tests_properties(${name}/${i} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
            endif()
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${name} --gtest_shuffle)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${name})
        if(T_RESOURCE_LOCK)
            set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
        endif()
    endif()
endfunction()
