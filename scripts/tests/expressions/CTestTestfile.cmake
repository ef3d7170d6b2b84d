# A build's test list in small, as CMake writes it, with a folder below it: expressions that backtrack
# without bound (one of them after a semicolon, which a list would split off) and ones that do not
# (an escaped dot, an optional line, a run of whole lines, a counted run of whole lines).
add_test([=[lines]=] "probe")
set_tests_properties([=[lines]=] PROPERTIES  PASS_REGULAR_EXPRESSION "^start\n(.*\n)*end\n" _BACKTRACE_TRIPLES "x;1;add_test")
add_test([=[any]=] "probe")
set_tests_properties([=[any]=] PROPERTIES  FAIL_REGULAR_EXPRESSION "error(.|\n)*status 1")
add_test([=[fine]=] "probe")
set_tests_properties([=[fine]=] PROPERTIES  PASS_REGULAR_EXPRESSION "^a\\.b (x\\.)+ .*\n(.*\n)?([^\n]*\n)*done\n$")
subdirs("sub")
