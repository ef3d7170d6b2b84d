# Tests of the patch text, added to engine_tests.
target_sources(engine_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/LineFormTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchTextFormatTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchTextReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchTextRoundTripTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchTextWriterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingValuesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextUtilitiesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WireWriterTest.cpp
)

# A host in plain C: a C99 program calls both patch-text entries with the two-call buffer convention.
add_executable(patchtext_c_entries ${CMAKE_CURRENT_LIST_DIR}/PatchTextEntriesTest.c)
set_target_properties(patchtext_c_entries PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
                                                     LINKER_LANGUAGE CXX)
target_compile_options(patchtext_c_entries PRIVATE -pedantic-errors -Werror)
target_link_libraries(patchtext_c_entries PRIVATE synthengine)
add_test(NAME patchtext.CEntries COMMAND patchtext_c_entries)

# Memory running out inside the entries; a program of its own, since it replaces operator new.
add_executable(patchtext_out_of_memory ${CMAKE_CURRENT_LIST_DIR}/PatchTextMemoryTest.cpp)
target_link_libraries(patchtext_out_of_memory PRIVATE synthengine vl_failing_allocations)
add_test(NAME patchtext.OutOfMemory COMMAND patchtext_out_of_memory)
