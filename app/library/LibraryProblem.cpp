/*
 * Reads back a Reason's case and its one value. caseName gives the case's fixed name and valueText
 * renders the value as one line. text, number and types each return their own kind of value, or an
 * empty one when the variant holds another kind.
 */
#include "app/library/LibraryProblem.h"

namespace vl {

std::string_view LibraryProblem::Reason::caseName() const {
    switch (case_) {
    case Case::unreadable:
        return "unreadable";
    case Case::corrupt:
        return "corrupt";
    case Case::futureVersion:
        return "futureVersion";
    case Case::newerModules:
        return "newerModules";
    case Case::duplicateID:
        return "duplicateID";
    case Case::tooLarge:
        break;
    }
    // tooLarge breaks out so the function ends in a return after the switch, which also answers a
    // case value outside the enum.
    return "tooLarge";
}

std::string LibraryProblem::Reason::valueText() const {
    if (const auto* number = std::get_if<std::int64_t>(&value_)) return std::to_string(*number);
    if (const auto* types = std::get_if<std::vector<std::string>>(&value_)) {
        std::string joined;
        // Commas go only between types: {"A","B"} gives "A,B", and an empty list gives an empty
        // text.
        for (const std::string& type : *types) joined += (joined.empty() ? "" : ",") + type;
        return joined;
    }
    return std::get<std::string>(value_);
}

const std::string& LibraryProblem::Reason::text() const {
    // A function-level static, so the returned reference stays valid when the variant holds no
    // text.
    static const std::string none;
    const auto* text = std::get_if<std::string>(&value_);
    return text != nullptr ? *text : none;
}

std::int64_t LibraryProblem::Reason::number() const {
    const auto* number = std::get_if<std::int64_t>(&value_);
    return number != nullptr ? *number : 0;
}

const std::vector<std::string>& LibraryProblem::Reason::types() const {
    static const std::vector<std::string> none;
    const auto* types = std::get_if<std::vector<std::string>>(&value_);
    return types != nullptr ? *types : none;
}

} // namespace vl
