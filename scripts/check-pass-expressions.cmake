# Checks that no test's pass, fail or skip expression can make ctest stand still. ctest matches them
# with a backtracking matcher whose `.` also matches a line break, in its own single thread, after the
# test has ended: a repeated group that can take the same text in more than one way, such as
# `(.*\n)*`, `(.+\n){3}` or `(.|\n)*`, tries every way of cutting a long output before it gives up or
# finds the match. One such expression over a lesson's transcript held ctest for a minute, and every
# test that ended meanwhile waited unreaped, its time and its limit running on. Write a run of whole
# lines as `([^\n]*\n)*` and any text as `.*`.
#
#   cmake -DBUILD=<build folder> -P scripts/check-pass-expressions.cmake
#
# It reads the build's CTestTestfile.cmake files as ctest does and prints the number of expressions
# it checked, or fails naming each test and the part of its expression that backtracks.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED BUILD OR NOT EXISTS "${BUILD}/CTestTestfile.cmake")
    message(FATAL_ERROR "check-pass-expressions: give -DBUILD=<a folder with CTestTestfile.cmake>")
endif()

set(vl_expressions_checked 0)
set(vl_expressions_bad 0)
set(vl_expressions_found "")

# A group, repeated with *, + or {n}, whose body starts or ends with an unbounded `.` or is an
# alternation of `.` and a line break: the ways of matching one text multiply with each repeat.
set(vl_nl "\n")
set(vl_ambiguous_starts "\\(\\.[*+][^()]*\\)[*+{]")
set(vl_ambiguous_ends "\\([^()]*\\.[*+]\\)[*+{]")
set(vl_ambiguous_alternation "\\((\\.\\|${vl_nl}|${vl_nl}\\|\\.)\\)[*+{]")

function(vl_check_expression test expression)
    math(EXPR checked "${vl_expressions_checked} + 1")
    set(vl_expressions_checked ${checked} PARENT_SCOPE)
    # An escaped dot (`\.`) is a dot, not any character.
    string(REPLACE "\\." "<dot>" plain "${expression}")
    foreach(pattern IN ITEMS "${vl_ambiguous_starts}" "${vl_ambiguous_ends}" "${vl_ambiguous_alternation}")
        if(plain MATCHES "${pattern}")
            string(REPLACE "\n" "\\n" shown "${CMAKE_MATCH_0}")
            math(EXPR bad "${vl_expressions_bad} + 1")
            set(vl_expressions_bad ${bad} PARENT_SCOPE)
            set(vl_expressions_found "${vl_expressions_found}\n  ${test}: ${shown}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

# CTestTestfile.cmake calls these three: the test's properties are all this check needs.
function(add_test)
endfunction()
function(set_tests_properties test)
    # Each argument by its place: an expression may hold a semicolon, which would split it as a list.
    set(next "")
    math(EXPR last "${ARGC} - 1")
    foreach(index RANGE 1 ${last})
        set(item "${ARGV${index}}")
        if(next)
            vl_check_expression("${test}" "${item}")
            set(next "")
        elseif(item MATCHES "^(PASS|FAIL|SKIP)_REGULAR_EXPRESSION$")
            set(next TRUE)
        endif()
    endforeach()
    set(vl_expressions_checked ${vl_expressions_checked} PARENT_SCOPE)
    set(vl_expressions_bad ${vl_expressions_bad} PARENT_SCOPE)
    set(vl_expressions_found "${vl_expressions_found}" PARENT_SCOPE)
endfunction()
macro(subdirs)
    foreach(folder ${ARGN})
        if(IS_ABSOLUTE "${folder}")
            set(vl_sub "${folder}")
        else()
            set(vl_sub "${vl_here}/${folder}")
        endif()
        if(EXISTS "${vl_sub}/CTestTestfile.cmake")
            list(APPEND vl_pending "${vl_sub}")
        endif()
    endforeach()
endmacro()

set(vl_pending "${BUILD}")
while(vl_pending)
    list(POP_FRONT vl_pending vl_here)
    include("${vl_here}/CTestTestfile.cmake")
endwhile()

if(vl_expressions_bad GREATER 0)
    message(FATAL_ERROR "check-pass-expressions: ${vl_expressions_bad} expression(s) that backtrack without bound:${vl_expressions_found}\n"
                        "Write a run of whole lines as ([^\\n]*\\n)* and any text as .*")
endif()
message("check-pass-expressions: ${vl_expressions_checked} expressions, none that backtracks without bound")
