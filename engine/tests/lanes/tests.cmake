# Tests of the lane kernels and the lane runtime, added to engine_tests.
target_sources(engine_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/LaneKernelsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LaneRuntimeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VectorTargetsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LaneBufferSharingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceKindMemoryTest.cpp
)
