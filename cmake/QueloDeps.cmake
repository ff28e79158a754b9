# Imported targets for the static dependency builds made by scripts/build-deps.sh.
foreach(lib bz2 lzma mspack divsufsort sodium)
    if(NOT EXISTS ${QUELO_DEPS_DIR}/lib/lib${lib}.a)
        message(FATAL_ERROR "lib${lib}.a missing in ${QUELO_DEPS_DIR}; run scripts/build-deps.sh")
    endif()
endforeach()

add_library(quelo::bzip2 STATIC IMPORTED GLOBAL)
set_target_properties(quelo::bzip2 PROPERTIES
    IMPORTED_LOCATION ${QUELO_DEPS_DIR}/lib/libbz2.a
    INTERFACE_INCLUDE_DIRECTORIES ${QUELO_DEPS_DIR}/include)

add_library(quelo::lzma STATIC IMPORTED GLOBAL)
set_target_properties(quelo::lzma PROPERTIES
    IMPORTED_LOCATION ${QUELO_DEPS_DIR}/lib/liblzma.a
    INTERFACE_INCLUDE_DIRECTORIES ${QUELO_DEPS_DIR}/include
    INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)

# libmspack is configured with a 64-bit off_t that appears in its public structs: every
# translation unit that includes mspack.h must agree, or cabinets read as empty.
add_library(quelo::mspack STATIC IMPORTED GLOBAL)
set_target_properties(quelo::mspack PROPERTIES
    IMPORTED_LOCATION ${QUELO_DEPS_DIR}/lib/libmspack.a
    INTERFACE_INCLUDE_DIRECTORIES ${QUELO_DEPS_DIR}/include
    INTERFACE_COMPILE_DEFINITIONS _FILE_OFFSET_BITS=64)

# libdivsufsort: suffix-array construction for the diff package writer.
add_library(quelo::divsufsort STATIC IMPORTED GLOBAL)
set_target_properties(quelo::divsufsort PROPERTIES
    IMPORTED_LOCATION ${QUELO_DEPS_DIR}/lib/libdivsufsort.a
    INTERFACE_INCLUDE_DIRECTORIES ${QUELO_DEPS_DIR}/include)

# libsodium: Ed25519 signature checks and SHA-256 of signed releases. Static: SODIUM_STATIC
# keeps its headers from declaring DLL imports; its random source needs advapi32.
add_library(quelo::sodium STATIC IMPORTED GLOBAL)
set_target_properties(quelo::sodium PROPERTIES
    IMPORTED_LOCATION ${QUELO_DEPS_DIR}/lib/libsodium.a
    INTERFACE_INCLUDE_DIRECTORIES ${QUELO_DEPS_DIR}/include
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
    INTERFACE_LINK_LIBRARIES advapi32)
