# quelo_embed_files(<target> FUNCTION <c++ name> PREFIX <name prefix> BASE_DIR <dir> FILES <files...>)
# Compiles files into <target> as one registration table (count, names, one blob, sizes; see
# uitoolkit/resources/LuEmbeddedTable.h). The table is reached through the C++ function
# `const LuEmbeddedTable& <name>()`; each file is listed as <prefix> + its path under BASE_DIR
# with "/" separators. The source is regenerated whenever one of the files changes.
set(QUELO_EMBED_GEN ${CMAKE_CURRENT_LIST_DIR}/QueloEmbedGen.cmake)
function(quelo_embed_files target)
    cmake_parse_arguments(E "" "FUNCTION;PREFIX;BASE_DIR" "FILES" ${ARGN})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${E_FUNCTION}_embedded.cpp)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${E_FUNCTION}_embedded.txt)
    set(abs_files)
    set(lines)
    foreach(f ${E_FILES})
        get_filename_component(a ${f} ABSOLUTE BASE_DIR ${E_BASE_DIR})
        file(RELATIVE_PATH rel ${E_BASE_DIR} ${a})
        list(APPEND abs_files ${a})
        string(APPEND lines "${a}|${E_PREFIX}${rel}\n")
    endforeach()
    file(GENERATE OUTPUT ${list_file} CONTENT "${lines}")
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DLIST=${list_file} -DOUT=${out} -DFUNCTION=${E_FUNCTION}
                -P ${QUELO_EMBED_GEN}
        DEPENDS ${abs_files} ${QUELO_EMBED_GEN} ${list_file}
        COMMENT "Embedding ${E_FUNCTION}"
        VERBATIM)
    target_sources(${target} PRIVATE ${out})
endfunction()
