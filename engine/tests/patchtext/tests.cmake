# Tests of the patch text, added to engine_tests.
target_sources(engine_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PatchTextFormatTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchTextReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingValuesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextUtilitiesTest.cpp
)
