# Checks that the folders of app/ and platform/ include each other without a cycle, so that every
# folder sits in one layer and its dependencies point down. A folder is the first folder under app/
# or platform/ ("app/model", "platform/audio"); an edge is a line `#include "app/<folder>/..."` or
# `#include "platform/<folder>/..."` in a header or source of another folder. Tests and fuzz targets
# (folders named tests or fuzz) may include anything and are left out.
#
#   cmake -P scripts/check-structure.cmake                  checks this source tree
#   cmake -DROOT=<folder> -P scripts/check-structure.cmake  checks another tree of the same shape
#
# It also holds a few rules that no cycle would break (below): an include against one fails the
# check too, named with its file and the rule's reason.
#
# It prints the number of folders and edges and succeeds, or fails naming each cycle it finds with
# the includes that make it ("app/model -> app/rack -> app/model") and each include against a rule.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ROOT)
    get_filename_component(ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()
if(NOT IS_DIRECTORY "${ROOT}/app" AND NOT IS_DIRECTORY "${ROOT}/platform")
    message(FATAL_ERROR "check-structure: ${ROOT} has neither app/ nor platform/")
endif()

# ---- The rules -----------------------------------------------------------------------------------

# Each rule: the files it covers, the includes they may not make (an include of the file's own folder,
# or one the rule allows, never counts), and why.
set(structure_rules plugin-free-rack bottom-values engine-interface)
set(structure_rule_plugin-free-rack_files "^app/(rack|ui)/")
set(structure_rule_plugin-free-rack_includes "^(app/pluginhost|app/pluginviews|platform/plugins)/")
set(structure_rule_plugin-free-rack_why "the rack's knobs and cards know nothing of plug-ins (the plug-in card comes in through the card inserts)")
set(structure_rule_bottom-values_files "^app/values/")
set(structure_rule_bottom-values_includes "^app/")
set(structure_rule_bottom-values_why "app/values is the bottom of app/: its plain values use no other folder of it")
set(structure_rule_engine-interface_files "^(app|platform)/")
set(structure_rule_engine-interface_includes "^engine/")
set(structure_rule_engine-interface_allowed "^engine/include/synthengine\\.h$")
set(structure_rule_engine-interface_why "nothing above the engine reaches past engine/include/synthengine.h")

# ---- The graph -----------------------------------------------------------------------------------

set(structure_folders "")
set(structure_edge_count 0)
set(structure_broken "")
foreach(top app platform)
    if(NOT IS_DIRECTORY "${ROOT}/${top}")
        continue()
    endif()
    file(GLOB_RECURSE structure_sources RELATIVE "${ROOT}" LIST_DIRECTORIES false
         "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.hpp" "${ROOT}/${top}/*.cpp" "${ROOT}/${top}/*.c")
    foreach(file IN LISTS structure_sources)
        # Files directly in app/ or platform/ (the executable's main) belong to no folder.
        if(NOT file MATCHES "^(app|platform)/([^/]+)/")
            continue()
        endif()
        set(from "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
        if(file MATCHES "(^|/)(tests|fuzz)/")
            continue()
        endif()
        list(APPEND structure_folders "${from}")
        file(STRINGS "${ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(app|platform|engine)/")
        foreach(line IN LISTS includes)
            string(REGEX MATCH "\"([^\"]*)\"" _ "${line}")
            set(included "${CMAKE_MATCH_1}")
            string(FIND "${included}" "${from}/" at)
            foreach(rule IN LISTS structure_rules)
                set(allowed "${structure_rule_${rule}_allowed}")
                if(NOT at EQUAL 0 AND file MATCHES "${structure_rule_${rule}_files}"
                   AND included MATCHES "${structure_rule_${rule}_includes}" AND NOT (allowed AND included MATCHES "${allowed}"))
                    list(APPEND structure_broken "  ${file} includes ${included}: ${structure_rule_${rule}_why}")
                endif()
            endforeach()
            if(NOT included MATCHES "^(app|platform)/([^/]+)/")
                continue()
            endif()
            set(to "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
            if(to STREQUAL from OR CMAKE_MATCH_2 STREQUAL "tests" OR CMAKE_MATCH_2 STREQUAL "fuzz")
                continue()
            endif()
            # The edge's first include is kept to name it; its successors are a list per folder.
            if(NOT DEFINED "structure_why_${from}+${to}")
                set("structure_why_${from}+${to}" "${file} includes ${included}")
                list(APPEND "structure_next_${from}" "${to}")
                math(EXPR structure_edge_count "${structure_edge_count} + 1")
            endif()
        endforeach()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES structure_folders)
list(SORT structure_folders)

# ---- Cycles --------------------------------------------------------------------------------------

# A depth-first walk in sorted order. A folder is unset (not reached), grey (on the current path) or
# black (done); an edge to a grey folder closes a cycle along the path from that folder. Every group
# of folders that reach each other yields at least one such edge, so no tangle goes unreported.
set(structure_cycles "")
function(structure_visit folder)
    set_property(GLOBAL PROPERTY "structure_colour_${folder}" grey)
    get_property(path GLOBAL PROPERTY structure_path)
    list(APPEND path "${folder}")
    set_property(GLOBAL PROPERTY structure_path "${path}")
    set(next "${structure_next_${folder}}")
    list(SORT next)
    foreach(to IN LISTS next)
        get_property(colour GLOBAL PROPERTY "structure_colour_${to}")
        if(colour STREQUAL "grey")
            list(FIND path "${to}" start)
            list(SUBLIST path ${start} -1 cycle)
            list(APPEND cycle "${to}")
            list(JOIN cycle " -> " named)
            set(report "  ${named}")
            list(LENGTH cycle count)
            math(EXPR last "${count} - 2")
            foreach(i RANGE 0 ${last})
                math(EXPR j "${i} + 1")
                list(GET cycle ${i} a)
                list(GET cycle ${j} b)
                string(APPEND report "\n      ${structure_why_${a}+${b}}")
            endforeach()
            set_property(GLOBAL APPEND PROPERTY structure_cycles "${report}")
        elseif(NOT colour)
            structure_visit("${to}")
        endif()
    endforeach()
    get_property(path GLOBAL PROPERTY structure_path)
    list(POP_BACK path)
    set_property(GLOBAL PROPERTY structure_path "${path}")
    set_property(GLOBAL PROPERTY "structure_colour_${folder}" black)
endfunction()

set_property(GLOBAL PROPERTY structure_path "")
set_property(GLOBAL PROPERTY structure_cycles "")
foreach(folder IN LISTS structure_folders)
    get_property(colour GLOBAL PROPERTY "structure_colour_${folder}")
    if(NOT colour)
        structure_visit("${folder}")
    endif()
endforeach()

list(LENGTH structure_folders folder_count)
get_property(structure_cycles GLOBAL PROPERTY structure_cycles)
set(structure_failures "")
if(structure_cycles)
    list(LENGTH structure_cycles cycle_count)
    list(JOIN structure_cycles "\n" listed)
    string(CONCAT failure "${cycle_count} include cycle(s) between folders (move the file that points up into "
                          "the layer it belongs to):\n${listed}")
    list(APPEND structure_failures "${failure}")
endif()
if(structure_broken)
    list(LENGTH structure_broken broken_count)
    list(JOIN structure_broken "\n" listed)
    list(APPEND structure_failures "${broken_count} include(s) against the layers' rules:\n${listed}")
endif()
if(structure_failures)
    list(JOIN structure_failures "\n" listed)
    message(FATAL_ERROR "check-structure: ${listed}")
endif()
message(STATUS "check-structure: ${folder_count} folders, ${structure_edge_count} edges between them, no cycle")
