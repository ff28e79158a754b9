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
    quelo_split_symbols(${target})
endfunction()

# In the release build, moves a program's debug symbols into <program>.debug beside it and
# leaves a debug link to them in the program.
function(quelo_split_symbols target)
    if(NOT QUELO_RELEASE)
        return()
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
        COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:${target}>
        COMMAND ${CMAKE_COMMAND} -E chdir $<TARGET_FILE_DIR:${target}>
            ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
        VERBATIM)
endfunction()

set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")
