# Tests of the patch builder, the compile and the graph runtime, added to engine_tests.
target_sources(engine_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GraphCompileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GraphRuntimeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoadMemoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NodeOrderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchBuilderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SectionSharingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SoundMemoryTest.cpp
)
