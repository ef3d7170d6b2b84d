// ui-probe flow FILE --edit --do "STEP; STEP…" [--save OUT.vlpatch]: the sound opened in an editing
// model, shown on its flow canvas in editing mode, and edited step by step with mouse events as a
// user would: "tap out:NODE.PORT", "tap in:NODE.PORT", "drag out:NODE.PORT in:NODE.PORT",
// "menu NODE" (a right click on the module; prints its entries), "choose ENTRY" (an entry of the open
// menu, at any depth), "add TYPE" (the "+" menu's entry; into the selected wire when one is) and
// "wait SECONDS" (the canvas's clock runs on). After every step it prints "message: " and the message
// line ("none" when empty); at the end the undo steps made, one "undo: NAME" a line.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <QImage>
#include <QSize>

#include <optional>
#include <string>

namespace uiprobe {

struct EditRun {
    int status = 0;  // 0 done, 1 a step failed, 2 a step is not understood
    QImage picture;  // the canvas after the last step
    std::optional<vl::Patch> patch; // the sound after the last step
};

EditRun runEditSteps(const vl::Patch& sound, const std::string& steps, QSize size, double scale, bool types);

} // namespace uiprobe
