// The application's resource folder, share/vellora: the authored content that ships beside the
// program (the manual, lessons and their narration, pictures). It is found once, from the running
// executable: the first folder upwards from the executable's own that holds share/vellora, which
// finds <prefix>/share/vellora from <prefix>/bin in an install tree and <build>/share/vellora from any
// program of a build tree. The environment variable VELLORA_RESOURCES, when set, names the folder
// instead (tests point it at a folder of their own).
//
// Threads: any.
#pragma once

#include <QString>

namespace vl {

// The resource folder's absolute path, without a trailing "/"; empty when there is none.
QString resourceFolder();
// The absolute path of a file or folder given relative to the resource folder ("manual/manual.md");
// empty when there is no resource folder. Whether it exists is not looked at.
QString resourcePath(const QString& relative);
// The resource folder found upwards from a folder (an executable's), or empty: for tests.
QString resourceFolderAbove(const QString& folder);

} // namespace vl
