# Sources of the patch text (the plain-text form of a sound), added to the synthengine target.
set(VL_PATCHTEXT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PatchTextFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchTextReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingValues.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextUtilities.cpp
)
target_sources(synthengine PRIVATE ${VL_PATCHTEXT_SOURCES})

# The reader takes text from other people: a fuzz target runs it on mutated patch texts. In the fuzz
# build the patch-text sources carry coverage instrumentation, so that the fuzzer is guided by the
# reader's own branches and not only by those of the fuzz function.
if(VL_FUZZ)
    set_source_files_properties(${VL_PATCHTEXT_SOURCES} PROPERTIES COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
endif()
vl_add_fuzzer(NAME patchtext_reader_fuzz
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/ReaderFuzz.cpp
              LIBRARIES synthengine synthengine_internal
              RUNS 20000
              CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus)
