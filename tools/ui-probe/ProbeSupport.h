// What the probe's commands share: reading numbers, sizes and sound files from the command line,
// the editing model over an audio host on the null output (no library), and writing a picture.
// Each failure is told on standard error as "ui-probe: …".
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"

#include <QImage>

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace uiprobe {

// The whole text as a number; false for anything else.
template <class Number>
bool parseNumber(std::string_view text, Number& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// "WxH" within the limits given.
bool parseSize(std::string_view text, int& width, int& height, int minimum, int maximum);

// The sound of a file, or when no such file exists, the built-in sound of that name or id ("Init":
// the default sound); none (told) when it cannot be read or decoded.
std::optional<vl::Patch> readSound(const std::string& file);

// The sound opened in the editing model over an audio host on the null output, no library.
struct ProbeModel {
    std::unique_ptr<vl::AudioHost> host;
    std::unique_ptr<vl::SynthModel> model;
    // None (told) when the model refuses the sound.
    static std::unique_ptr<ProbeModel> open(vl::Patch sound, const std::string& file);
};

// Writes the picture as PNG, making its folder; false (told) when it cannot.
bool savePicture(const QImage& picture, const std::string& out);

} // namespace uiprobe
