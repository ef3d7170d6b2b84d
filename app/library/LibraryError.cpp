/*
 * Builds the human-readable sentence for each library error case; only invalidID puts the id into
 * its text.
 */
#include "app/library/LibraryError.h"

#include "app/library/LibraryMessages.h"

namespace vl {

namespace {

std::string messageOf(LibraryError::Case errorCase, const std::string& id) {
    namespace text = libraryMessages;
    switch (errorCase) {
    case LibraryError::Case::readOnly:
        return std::string(text::readOnly);
    case LibraryError::Case::notFound:
        return std::string(text::notFound);
    case LibraryError::Case::invalidID:
        return std::string(text::openQuote) + id + std::string(text::invalidIDEnd);
    case LibraryError::Case::emptyName:
        // emptyName leaves the switch and takes the fallback return below. Any value outside the
        // enum takes the same return.
        break;
    }
    return std::string(text::emptyName);
}

} // namespace

// Members are initialized in declaration order (case_, id_, message_), so messageOf reads the
// stored id after it has been moved in.
LibraryError::LibraryError(Case errorCase, std::string id)
    : case_(errorCase), id_(std::move(id)), message_(messageOf(case_, id_)) {}

} // namespace vl
