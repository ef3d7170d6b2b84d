# Fuzz targets: libFuzzer needs clang, while the main build uses the default compiler. The main build
# therefore builds its fuzz targets in a sub-build of this same tree configured with clang and
# VL_FUZZ=ON, and runs each target for a fixed number of inputs as an ordinary test.
#
#   vl_add_fuzzer(NAME <name> SOURCES <files...> LIBRARIES <targets...> [RUNS <n>] [CORPUS <dir>]
#                 [DICT <file>] [TIMEOUT <seconds>])
#
# CORPUS is the folder of seed inputs the test starts from: real files of the format the target
# reads, so that its runs begin deep inside the reader rather than at its first byte.
# scripts/fuzz-seeds writes most of them from the project's fixtures. DICT is a libFuzzer
# dictionary of the format's words, which the mutations insert. TIMEOUT makes an input that takes
# longer than that a finding.
#
# In the sub-build this makes the executable <name> built with -fsanitize=fuzzer,address,undefined;
# in the main build it adds the test fuzz.<name>.

option(VL_FUZZ "Build only the fuzz targets (used by the clang sub-build)" OFF)

set(VL_FUZZ_BINARY_DIR "${CMAKE_BINARY_DIR}/fuzz")

function(vl_add_fuzzer)
    cmake_parse_arguments(FUZZ "" "NAME;RUNS;CORPUS;DICT;TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT FUZZ_RUNS)
        set(FUZZ_RUNS 20000)
    endif()
    if(VL_FUZZ)
        add_executable(${FUZZ_NAME} ${FUZZ_SOURCES})
        # Every target reads its input and reports its findings through testsupport/FuzzTarget.h.
        target_include_directories(${FUZZ_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${FUZZ_NAME} PRIVATE ${FUZZ_LIBRARIES})
        target_compile_options(${FUZZ_NAME} PRIVATE -fsanitize=fuzzer)
        target_link_options(${FUZZ_NAME} PRIVATE -fsanitize=fuzzer)
        set_property(GLOBAL APPEND PROPERTY VL_FUZZERS ${FUZZ_NAME})
    elseif(VL_FUZZ_AVAILABLE)
        file(RELATIVE_PATH where "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
        set(args -runs=${FUZZ_RUNS} -seed=1 -max_len=65536 -rss_limit_mb=2048)
        if(FUZZ_TIMEOUT)
            list(APPEND args -timeout=${FUZZ_TIMEOUT})
        endif()
        if(FUZZ_DICT)
            list(APPEND args -dict=${FUZZ_DICT})
        endif()
        if(FUZZ_CORPUS)
            # Work on a copy, so that the inputs the fuzzer finds never land in the source tree.
            set(work "${CMAKE_CURRENT_BINARY_DIR}/${FUZZ_NAME}-corpus")
            list(JOIN args " " argsText)
            add_test(NAME fuzz.${FUZZ_NAME}
                     COMMAND sh -c "rm -rf '${work}' && cp -r '${FUZZ_CORPUS}' '${work}' && exec '${VL_FUZZ_BINARY_DIR}/${where}/${FUZZ_NAME}' ${argsText} '${work}'")
        else()
            add_test(NAME fuzz.${FUZZ_NAME} COMMAND "${VL_FUZZ_BINARY_DIR}/${where}/${FUZZ_NAME}" ${args})
        endif()
    endif()
endfunction()

if(VL_FUZZ)
    # Everything is instrumented for coverage, so the fuzzer sees the branches of the code it feeds.
    add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # Every fuzz target, so that the main build can ask for them all at once.
    add_custom_target(vl_fuzzers)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _vl_fuzzers_collect)
    function(_vl_fuzzers_collect)
        get_property(fuzzers GLOBAL PROPERTY VL_FUZZERS)
        if(fuzzers)
            add_dependencies(vl_fuzzers ${fuzzers})
        endif()
    endfunction()
else()
    find_program(VL_CLANGXX clang++)
    find_program(VL_CLANG clang)
    set(VL_FUZZ_AVAILABLE OFF)
    # The sanitizer presets leave the fuzz targets to the default build; elsewhere a machine without
    # clang is broken, rather than a reason to drop the fuzz tests.
    if(VL_BUILD_TESTS AND NOT VL_SANITIZE AND NOT (VL_CLANGXX AND VL_CLANG))
        message(FATAL_ERROR "clang and clang++ are missing: they build the fuzz targets. scripts/setup installs them.")
    endif()
    if(VL_BUILD_TESTS AND NOT VL_SANITIZE)
        set(VL_FUZZ_AVAILABLE ON)
        include(ExternalProject)
        ExternalProject_Add(vl_fuzz_build
            SOURCE_DIR "${PROJECT_SOURCE_DIR}"
            BINARY_DIR "${VL_FUZZ_BINARY_DIR}"
            CMAKE_ARGS -G Ninja -DVL_FUZZ=ON -DVL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
                       -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
                       -DCMAKE_C_COMPILER=${VL_CLANG} -DCMAKE_CXX_COMPILER=${VL_CLANGXX}
                       -DVL_UNITY_BUILD=${VL_UNITY_BUILD}
                       -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
                       -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                       -DCMAKE_C_LINKER_LAUNCHER=${CMAKE_C_LINKER_LAUNCHER}
                       -DCMAKE_CXX_LINKER_LAUNCHER=${CMAKE_CXX_LINKER_LAUNCHER}
            BUILD_COMMAND ${CMAKE_COMMAND} --build "${VL_FUZZ_BINARY_DIR}" --target vl_fuzzers
            INSTALL_COMMAND ""
            BUILD_ALWAYS ON
            USES_TERMINAL_BUILD ON
        )
    endif()
endif()
