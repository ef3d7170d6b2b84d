# Sources of the module library, added to the synthengine target.
target_sources(synthengine PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ModuleInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleRegistry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NoteLengths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PortRoles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cello/CelloModuleRegistry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/notes/NoteModuleRegistry.cpp
)
