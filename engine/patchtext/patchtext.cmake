# Sources of the patch text (the plain-text form of a sound), added to the synthengine target.
target_sources(synthengine PRIVATE
)
