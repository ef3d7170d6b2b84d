# Tests of the engine core's rings, sequence blocks, event heap and fixed text fields, added to engine_tests.
target_sources(engine_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/EventHeapTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FixedTextTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SequenceBlockTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpscRingTest.cpp
)
