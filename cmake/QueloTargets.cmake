# Every program and module lands in one folder, so tests can start them side by side.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# quelo_add_program(<target> OUTPUT_NAME <name> RC <file.rc> SOURCES <files...> [LIBS ...])
# A PE32 GUI program with its icon, version resource and manifest (from the .rc file).
function(quelo_add_program target)
    cmake_parse_arguments(P "" "OUTPUT_NAME;RC" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} WIN32 ${P_SOURCES} ${P_RC})
    if(P_OUTPUT_NAME)
        set_target_properties(${target} PROPERTIES OUTPUT_NAME ${P_OUTPUT_NAME})
    endif()
    target_link_libraries(${target} PRIVATE ${P_LIBS})
    # wWinMain entry with UTF-16 arguments.
    target_link_options(${target} PRIVATE -municode -mwindows)
endfunction()

set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")
