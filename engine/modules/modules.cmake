# Sources of the module library, added to the synthengine target.
target_sources(synthengine PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ModuleInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleRegistry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NoteLengths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PortRoles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/amp/Vca.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effects/Master.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effects/VoicesSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/envelopes/Adsr.cpp
    ${CMAKE_CURRENT_LIST_DIR}/envelopes/HitEnvelope.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hosted/HostedEffectModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hosted/HostedInstrumentModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oscillators/PhaseSine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oscillators/Phasor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sinks/Output.cpp
    ${CMAKE_CURRENT_LIST_DIR}/taps/Analyzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/taps/XYPlot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/visual/ArtStep.cpp
    ${CMAKE_CURRENT_LIST_DIR}/visual/Screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/voice/VoiceSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cello/CelloModuleRegistry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/notes/NoteModuleRegistry.cpp
)
