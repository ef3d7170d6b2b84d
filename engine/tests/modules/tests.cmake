# Tests of the module classes, added to engine_tests.
target_sources(engine_tests PRIVATE
)
