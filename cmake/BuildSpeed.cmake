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

macro(vl_build_as_developer_tools)
    foreach(language C CXX)
        set(CMAKE_${language}_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
    endforeach()
endmacro()
