// What an edit of the sound changed, in one sentence for people ("Filter cutoff 1.2 kHz → 800 Hz and
// added an Echo"), and which of the things a request asked for no change met ("echo" for "add some
// delay" when no delay was touched). Compares two patches and never edits anything. Pure functions;
// any thread.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vl::ChangeSummary {

// One kind of change a request can ask for: the word the reply uses, the request words that ask for
// it, and whether a change of a module (its type, and the setting when one changed) does it.
struct Aspect {
    std::string name;
    std::set<std::string, std::less<>> words;
    std::function<bool(std::string_view type, const std::optional<std::string>& setting)> matches;
};

// The nine aspects, in the order missedAspects names them.
const std::vector<Aspect>& aspects();

// The sentence on what changed between two sounds, first letter upper-case, no final full stop:
// setting changes in rack order, added and removed modules, "changed the wiring", "changed the
// macros"; five phrases or more keep the first three and "N more changes". None when nothing
// changed.
std::optional<std::string> describe(const Patch& before, const Patch& after, const ModuleCatalog& catalog);
// The names of the aspects the request asks for (a whole word of it) that no change between the two
// sounds does, in table order.
std::vector<std::string> missedAspects(std::string_view request, const Patch& before, const Patch& after);
// "", "a", "a and b", "a, b and c".
std::string joinedList(const std::vector<std::string>& items);

} // namespace vl::ChangeSummary

namespace vl {
// Sorts nodes by rack order, ascending, equal orders keeping their order.
void nodesInRackOrder(std::vector<Patch::Node>& nodes);
} // namespace vl::ChangeSummary
