# Sources of the patch text (the plain-text form of a sound), added to the synthengine target.
set(VL_PATCHTEXT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LineForm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchTextApi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchTextFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchTextReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchTextWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingValues.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextUtilities.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WireWriter.cpp
)
target_sources(synthengine PRIVATE ${VL_PATCHTEXT_SOURCES})

# The reader takes text from other people: a fuzz target runs it on mutated patch texts.
vl_add_fuzzer(NAME patchtext_reader_fuzz
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/ReaderFuzz.cpp
              LIBRARIES synthengine synthengine_internal
              RUNS 20000
              CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus
              DICT ${CMAKE_CURRENT_LIST_DIR}/fuzz/patch-text.dict)
