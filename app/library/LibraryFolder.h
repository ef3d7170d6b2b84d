// Reading the library folder: every regular, visible file directly inside it whose extension is
// "vlpatch" in any case, in file-name order, read and decoded as a sound, or recorded as a problem
// (too large, unreadable, corrupt, of a newer version, or using module kinds this version lacks).
// Symbolic links, folders and other entries that are not regular files are passed by silently, and
// so are hidden files (which the atomic write's temporary files are). Nothing is written.
//
// Threads: any thread; the folder may change while it is read.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "app/library/LibraryProblem.h"
#include "platform/foundation/Clock.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct LibraryFolder {
    // The largest sound file read; a larger one is a tooLarge problem and never read whole.
    static constexpr std::int64_t maxFileBytes = 4'194'304;
    // The extension of sound files, compared without regard to case.
    static constexpr std::string_view extension = "vlpatch";

    // One sound read from a file.
    struct File {
        std::filesystem::path path;
        std::string fileName; // the last component of the path, as UTF-8
        Patch patch;
        Clock::WallTime modified; // the file's content-modification date when it was listed
    };

    std::vector<File> files;              // in file-name order
    std::vector<LibraryProblem> problems; // in file-name order, at most one a file

    // Reads the folder. A folder that does not exist or cannot be listed reads as empty. `listed`, when
    // given, is called with each sound file's name between its listing and its read (where another
    // program may change the file).
    static LibraryFolder read(const std::filesystem::path& directory, const ModuleCatalog& catalog,
                              const std::function<void(const std::string& fileName)>& listed = {});

    // The key of the file-name order: the Unicode scalars of the name in canonical composition
    // (NFC), compared value by value, not the order of a language.
    static std::u32string fileNameKey(std::string_view fileName);
};

} // namespace vl
