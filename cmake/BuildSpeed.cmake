# How the build keeps a cold build of everything within reach of a two-core machine. Where its time
# goes, and how to see it, is in docs/building.md.

# Unity builds: a target's sources are compiled in batches, each batch one translation unit that
# includes them all. Most of a source's compile time goes to the headers it includes (Qt, GoogleTest,
# the project's own) and to the inline code they bring, which a batch parses and generates once.
# VL_UNITY_BUILD=OFF compiles every source alone, which shows a source that does not include what it
# uses. Sources with compile options of their own are always compiled alone.
option(VL_UNITY_BUILD "Compile each target's sources together in batches" ON)
set(CMAKE_UNITY_BUILD ${VL_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
if(VL_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC warns when a class from an included file holds a type of an anonymous namespace, which is
    # a fault in a header shared by several sources; in a batch every source is an included file,
    # and the warning would fall on each class of a source that keeps such a type.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# Every function and object in a section of its own, which lets the linker drop what no one uses, and
# a shared library named in a program only if the program still calls into it. A unity batch of a
# static library is one object, so a program that needs one source of the batch takes in all of them,
# and with them libraries it never calls (Qt's GUI and the picture codecs for a test of song files);
# without these, every start of such a program loads and relocates those libraries, which doubles the
# start-up of a test process, and the test suite starts one for every test.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(LINKER:--gc-sections LINKER:--as-needed)

# Debug information is nine tenths of every object, archive and program: with full information a
# build of everything takes about 9 GB of disk, which a build machine may not have to spare, and the
# linker spends most of its time copying it. The application and its libraries therefore take line
# tables (-g1) by default, which keep stack traces, profiles and sanitizer reports exact to the line;
# VL_FULL_DEBUG_INFO=ON gives them full information (variables and types) for a debugger session.
option(VL_FULL_DEBUG_INFO "Full debug information for the application and its libraries" OFF)
if(NOT VL_FULL_DEBUG_INFO)
    foreach(language C CXX)
        set(CMAKE_${language}_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
    endforeach()
endif()

# The application and its libraries build as the preset says. The programs around them need less:
# test programs only have to run their checks and say where one failed, so they build with the
# optimisations that keep debugging easy (-Og) and with line tables (-g1) instead of full debug
# information, which halves a test source's compile time and what the linker has to copy. Benchmarks
# and the probes keep the preset's optimisation, which their figures and run times depend on, and take
# line tables too. A build type's flags are read per directory, so each is a macro for the directory
# that defines such programs.
macro(vl_build_as_test_programs)
    foreach(language C CXX)
        set(CMAKE_${language}_FLAGS_RELWITHDEBINFO "-Og -g1 -DNDEBUG")
    endforeach()
endmacro()

# The engine's tests render sound through the engine's inline code: its headers' templates and small
# functions. A program holds one copy of each such function, and the linker takes the first it meets,
# which is the test's own, so at -Og a test would also slow down the library code it measures. -O1
# keeps that code within a few percent of the library's at a third more compile time.
macro(vl_build_as_engine_test_programs)
    foreach(language C CXX)
        set(CMAKE_${language}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    endforeach()
endmacro()

macro(vl_build_as_developer_tools)
    foreach(language C CXX)
        set(CMAKE_${language}_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
    endforeach()
endmacro()
