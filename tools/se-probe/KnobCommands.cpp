// se-probe knob and tint: the value scale of a module's setting, and a module family's colour,
// through the same code the rack uses.
//   knob TYPE SETTING text V               the value's text under the knob
//   knob TYPE SETTING parse TEXT [--current V]
//                                          a typed text as a value ("unreadable", status 1, when it
//                                          can't be read); a bare number takes the unit shown for
//                                          the current value, the default unless given
//   knob TYPE SETTING position V           the value's position, 0 to 1
//   knob TYPE SETTING value P              the value at a position
//   tint TYPE                              the family colour: red, green and blue from 0 to 1
#include "Commands.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/values/KnobScale.h"
#include "app/rack/ModuleTint.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace probe {
namespace {

template <class Number>
std::optional<Number> readNumber(std::string_view text) {
    Number value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// The shortest text that reads back as the same number.
template <class Number>
std::string shortest(Number value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

int print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    return 0;
}

} // namespace

int knobCommand(Args args) {
    if (args.size() < 4) return 2;
    const std::string type(args[0]), name(args[1]);
    const vl::ModuleCatalog::Module* module = vl::ModuleCatalog::shared().module(type);
    const vl::ModuleCatalog::Param* param = module ? module->param(name) : nullptr;
    if (param == nullptr) {
        std::fprintf(stderr, "se-probe: %s has no setting %s\n", type.c_str(), name.c_str());
        return 1;
    }
    const vl::KnobScale scale = vl::KnobScale::forSetting(*param, type);
    const std::string_view operation = args[2], operand = args[3];

    if (operation == "parse") {
        float current = param->defaultValue;
        if (args.size() == 6 && args[4] == "--current") {
            const auto given = readNumber<float>(args[5]);
            if (!given) return 2;
            current = *given;
        } else if (args.size() != 4) {
            return 2;
        }
        const std::optional<float> value = scale.parse(operand, current);
        if (!value) {
            print("unreadable");
            return 1;
        }
        return print(shortest(*value));
    }
    if (args.size() != 4) return 2;
    if (operation == "text") {
        const auto value = readNumber<float>(operand);
        return value ? print(scale.textFor(*value)) : 2;
    }
    if (operation == "position") {
        const auto value = readNumber<float>(operand);
        return value ? print(shortest(scale.positionOf(*value))) : 2;
    }
    if (operation == "value") {
        const auto position = readNumber<double>(operand);
        return position ? print(shortest(scale.valueAt(*position))) : 2;
    }
    return 2;
}

int tintCommand(Args args) {
    if (args.size() != 1) return 2;
    const QColor tint = vl::moduleTint(args[0]);
    // The colour keeps 16 bits a channel; four decimals give back the table's numbers.
    const auto component = [](float value) { return shortest(std::round(value * 10000) / 10000); };
    return print(component(tint.redF()) + " " + component(tint.greenF()) + " " + component(tint.blueF()));
}

} // namespace probe
