// The frames of picture strips at the size of a preview tile, made off the main thread: a strip is
// decoded (PNG, JPEG or HEIC, its size checked from the header first) and each frame scaled to fit a
// square of the side asked for, on a thread-pool thread; the frames come back to the main thread and
// are kept, the strips shown last first, within 96 MB. A panel that asks for a strip not made yet
// draws a placeholder and is told when it is ready, so opening a library of many strips never waits
// for a decoder.
//
// Threads: main thread (the decoding runs on the thread pool).
#pragma once

#include "SynthEngine/faces/PanelImage.h"

#include <QImage>
#include <QObject>

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vl {

class StripPreviews : public QObject {
    Q_OBJECT

public:
    using Frames = std::shared_ptr<const std::vector<QImage>>;
    static constexpr std::size_t byteLimit = std::size_t(96) << 20;

    static StripPreviews& shared();

    // The strip's frames scaled to fit side × side pixels; null while they are being made (the
    // first ask starts it). A strip that can't be decoded gives an empty list.
    Frames frames(const PanelImage& strip, int side);
    // Whether strips are being made.
    bool isBusy() const { return !pending_.empty(); }
    // Forgets every strip made (for benchmarks of a cold start).
    void clear();

Q_SIGNALS:
    // A strip's frames are ready.
    void ready();

private:
    struct Kept {
        Frames frames;
        std::size_t bytes = 0;
        std::list<std::string>::iterator place;
    };
    std::unordered_map<std::string, Kept> kept_;
    std::list<std::string> order_; // most recently used first
    std::unordered_set<std::string> pending_;
    std::size_t bytes_ = 0;
    std::uint64_t generation_ = 0;

    void store(const std::string& key, Frames frames);
};

} // namespace vl
