// What the picture-strip library is open for. A plain value; any thread.
#pragma once

#include <string>

namespace vl {

// The picture-strip library open for one face control: the module of your own and the control's view.
struct StripLibraryRequest {
    std::string module; // module path
    std::string view;   // id of the face view
    bool operator==(const StripLibraryRequest&) const = default;
};

} // namespace vl
