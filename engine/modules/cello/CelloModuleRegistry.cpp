// Registration of the cello family: bow, string and vibrato per voice, the body in the effects.
#include "modules/KindBuilders.h"
#include "modules/cello/BowModule.h"
#include "modules/cello/CelloBodyFx.h"
#include "modules/cello/CelloStringModule.h"
#include "modules/cello/VibratoModule.h"

namespace se::graph {

// Adds four kinds, each immediately followed by the assignment of its bytesFor. The bow, string
// and vibrato are per-voice kinds; the body is in Section::Global.
void registerCelloModules(std::vector<ModuleInfo>& registry) {
    using namespace kinds;
    using kinds::Section; // not the graph's sections, which name fewer
    // 56 BowModule
    registry.push_back(kind("bow@1", "Bow", Section::Voice, make<BowModule>(),
        {signal("gate"), signal("dynamics", -1)},
        {signal("speed"), signal("force"), signal("position")},
        {range("pressure", 1, 0.5f, 1.6f),
         range("speed", 1, 0.4f, 2),
         range("contact", 1, 0.5f, 2),
         range("attack", 0.065f, 0.01f, 0.5f),
         range("swell", 0.3f, 0, 1),
         range("bite", 1, 0, 2)}));
    // registry.back() is the entry just pushed, so this line must stay directly after its
    // push_back.
    registry.back().bytesFor = &BowModule::bytesFor;
    // 57 CelloStringModule
    registry.push_back(kind("string.cello@1", "Cello string", Section::Voice, make<CelloStringModule>(),
        {signal("freq", 130.81f), signal("pitch"), signal("speed"), signal("force"), signal("position", 0.12f)},
        {signal("out")},
        {choice("string", 0, {"Auto", "C", "G", "D", "A"}),
         range("rosin", 0.5f, 0, 1),
         range("brightness", 1, 0.25f, 4),
         range("decay", 1, 0.25f, 4),
         range("release", 1.2f, 0.05f, 5),
         range("shift", 0.06f, 0, 0.4f)}));
    registry.back().bytesFor = &CelloStringModule::bytesFor;
    // 58 VibratoModule
    registry.push_back(kind("vibrato@1", "Vibrato", Section::Voice, make<VibratoModule>(),
        {signal("freq", 261.63f), signal("intensity", -1)},
        {signal("out")},
        {range("rate", 5.4f, 2, 9),
         range("depth", 17, 0, 60),
         range("delay", 0.2f, 0, 1),
         range("rise", 0.35f, 0.02f, 2),
         range("drift", 1, 0, 2)}));
    registry.back().bytesFor = &VibratoModule::bytesFor;
    // 59 CelloBodyFx
    registry.push_back(kind("body.cello@1", "Cello body", Section::Global, make<CelloBodyFx>(),
        {signal("left"), signal("right")},
        {signal("left"), signal("right")},
        {range("size", 1, 0.8f, 1.25f),
         range("wolf", 0.7f, 0, 1),
         range("mix", 1, 0, 1),
         range("width", 1, 0, 1)}));
    // This assignment must likewise follow the body's push_back directly.
    registry.back().bytesFor = &CelloBodyFx::bytesFor;
}

} // namespace se::graph
