# Sources of the lane kernels, added to the synthengine target.
target_sources(synthengine PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AdsrLanes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FmLanes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LaneKernelRegistry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OscillatorLanes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PhaseSineLanes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SvfLanes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VcaLanes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceLanes.cpp
)
# The sine's floats are the library sine's whatever the rounding of its polynomial (see the file), so
# it alone may fuse multiplies and adds.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/PhaseSineLanes.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=fast)
# The FM operator's square roots (of ratios of squares, never negative) need not set errno, so that
# they run four to a vector; the values are the same.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/FmLanes.cpp PROPERTIES COMPILE_OPTIONS "-fno-math-errno")
