# Sources of the module language (tokens, modules, values, names, patches, the reference modules, the
# interpreter, the WebAssembly compiler and the C entries), added to the synthengine target.
set(VL_VLPL_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Builtins.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CheckModules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DelayLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExpressionParser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExprPrinter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Interpreter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InterpreterBuilder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Lexer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LineParser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Module.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleCompile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleLanguageApi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleParser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleRender.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PatchParser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReferenceModules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Resolver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compiler/Compiler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compiler/CompilerPlan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compiler/ExprCode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compiler/HelperCode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compiler/ModuleWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compiler/SampleLoop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compiler/WasmBytes.cpp
)
target_sources(synthengine PRIVATE ${VL_VLPL_SOURCES})

# Module and patch texts come from outside: a fuzz target runs the whole check on mutated texts.
vl_add_fuzzer(NAME vlpl_check_fuzz
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/CheckModulesFuzz.cpp
              LIBRARIES synthengine synthengine_internal
              RUNS 20000
              CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus
              DICT ${CMAKE_CURRENT_LIST_DIR}/fuzz/module-language.dict)
