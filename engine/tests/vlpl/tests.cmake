# Tests of the module language, added to engine_tests.
target_sources(engine_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CompiledRenderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CompilerPlanTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExpressionParserTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HelperCodeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InterpreterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LexerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleLayoutTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleParserTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchParserTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReferenceModulesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReferenceSoundTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResolverTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceModulesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WasmBytesTest.cpp
)
# The compiler's modules are checked with wasm-validate and run in Node.js through the host script.
target_compile_definitions(engine_tests PRIVATE VL_WASM_HOST="${PROJECT_SOURCE_DIR}/tools/wasm-host/wasm-host.mjs")

# A host in plain C: a C99 program calls both module-language entries with the two-call convention.
add_executable(vlpl_c_entries ${CMAKE_CURRENT_LIST_DIR}/ModuleEntriesTest.c)
set_target_properties(vlpl_c_entries PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
                                                LINKER_LANGUAGE CXX)
target_compile_options(vlpl_c_entries PRIVATE -pedantic-errors -Werror)
target_link_libraries(vlpl_c_entries PRIVATE synthengine)
add_test(NAME vlpl.CEntries COMMAND vlpl_c_entries)

# Memory running out inside the check; a program of its own, since it replaces operator new.
add_executable(vlpl_out_of_memory ${CMAKE_CURRENT_LIST_DIR}/ModuleCheckMemoryTest.cpp)
target_link_libraries(vlpl_out_of_memory PRIVATE synthengine vl_failing_allocations)
add_test(NAME vlpl.OutOfMemory COMMAND vlpl_out_of_memory)
