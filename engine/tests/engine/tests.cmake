# Tests of the engine object and its C interface, added to engine_tests.
target_sources(engine_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/EngineInternalsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MixerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimelineTest.cpp
)
