# Tests of the engine object and its C interface, added to engine_tests.
target_sources(engine_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/EngineInternalsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineReloadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineSoundMemoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EngineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MixerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PerformerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlayerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimelineTest.cpp
)

# Memory running out inside the engine's C entries; a program of its own, since it replaces operator new.
add_executable(engine_out_of_memory ${CMAKE_CURRENT_LIST_DIR}/EngineMemoryTest.cpp)
target_link_libraries(engine_out_of_memory PRIVATE synthengine vl_failing_allocations)
add_test(NAME engine.OutOfMemory COMMAND engine_out_of_memory)
