// The text rules the community shares: trimming white space and line breaks, and counting by Unicode
// scalars. Spaces and tabs alone are trimmed with trimSpaceSeparatorsAndTabs.
#pragma once

#include <QString>

namespace vl {

// Removes white space and line breaks at both ends: the Unicode separators (spaces, the line and the
// paragraph separator), the tab, U+000A to U+000D and next line (U+0085).
QString trimCommunityText(const QString& text);
// How many Unicode scalars the text holds (a pair of surrogates counts once).
qsizetype unicodeScalarCount(const QString& text);

} // namespace vl
