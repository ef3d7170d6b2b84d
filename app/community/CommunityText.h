// The text rules the community shares: the two trimming sets and counting by Unicode scalars.
#pragma once

#include <QString>

namespace vl {

// Removes white space and line breaks at both ends: the Unicode separators (spaces, the line and the
// paragraph separator), the tab, U+000A to U+000D and next line (U+0085).
QString trimCommunityText(const QString& text);
// Removes spaces and tabs (the Unicode space separators and the tab) at both ends; line breaks stay.
QString trimCommunityBlanks(const QString& text);
// How many Unicode scalars the text holds (a pair of surrogates counts once).
qsizetype unicodeScalarCount(const QString& text);

} // namespace vl
