// se-probe euclid STEPS HITS ROTATE [--step N]: the rhythm of a Euclid module with those settings as
// text ("x..x..x."), then what its ring reads to assistive technology, with the step playing when
// one is given ("3 hits in 8 steps: x..x..x., step 4").
#include "Arguments.h"
#include "Commands.h"
#include "app/controls/EuclidRing.h"

#include <cstdio>
#include <optional>
#include <string>

namespace probe {

int euclidCommand(Args args) {
    if (args.size() != 3 && args.size() != 5) return 2;
    int numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        double value = 0;
        if (!parseNumber(args[std::size_t(i)], value)) return 2;
        numbers[i] = vl::euclidWhole(float(value));
    }
    std::optional<int> step;
    if (args.size() == 5) {
        double value = 0;
        if (args[3] != "--step" || !parseNumber(args[4], value)) return 2;
        step = vl::euclidWhole(float(value));
    }
    const std::vector<bool> pattern = vl::euclideanPattern(numbers[0], numbers[1], numbers[2]);
    std::printf("%s\n%s\n", vl::euclidPatternText(pattern).c_str(), vl::euclidRingSummary(pattern, step).c_str());
    return 0;
}

} // namespace probe
