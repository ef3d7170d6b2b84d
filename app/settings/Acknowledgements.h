// The credits of the outside work Vellora ships and runs on: each with a title, a note on what it is
// used for, the address of its source and the full text of its licence (kept as resource files
// beside this source). Made once, on first use; any thread after that.
#pragma once

#include <QString>
#include <QUrl>

#include <string>
#include <vector>

namespace vl {

namespace Acknowledgements {

struct Credit {
    std::string id;          // lower case with hyphens, unique: "acknowledgement." + id names its row
    std::string name;        // the title
    std::string note;        // what the work is used for
    QUrl source;             // where its source lives
    std::string licenceName; // as shown: "MIT licence", "GNU LGPL 3.0"
    QString licence;         // the full text
};

// Every credit, in the order the settings window shows them.
const std::vector<Credit>& all();

// "Source: " and the address's host and path as stored (no scheme, no query), or "Source" for an
// address without a host.
QString sourceLabel(const QUrl& source);

} // namespace Acknowledgements

} // namespace vl
