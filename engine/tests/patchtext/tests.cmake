# Tests of the patch text, added to engine_tests.
target_sources(engine_tests PRIVATE
)
