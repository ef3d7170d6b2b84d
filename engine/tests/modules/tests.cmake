# Tests of the module classes, added to engine_tests.
target_sources(engine_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BasicOscillatorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BodyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChanceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChordNotesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriftTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EnvelopesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EuclidTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DispersionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExciterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GranularTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HammerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostedModulesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LookAheadLimiterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MasterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleClassesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NoteLengthsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NoteModulesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NoteSectionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PassThroughModulesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PianoNoteDesignTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluckedStringTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SoundboardTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StringResonatorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VcaTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceModulesTest.cpp
)
