// What the sidebar's tests share: the song model's fixture (a library on a temporary folder, a sound
// model on an audio host that is never started, a manual clock) with the user's sounds added, a
// transport over the clips folder beside the library with a player that runs only when pumped, and
// the sidebar over them, counting its onPick calls.
#pragma once

#include "SongModelFixtures.h"
#include "app/clips/ClipPlayer.h"
#include "app/clips/ClipStore.h"
#include "app/songmodel/Transport.h"
#include "app/library/PatchStore.h"
#include "app/sidebar/SidebarModel.h"

#include <memory>
#include <string>
#include <vector>

namespace vltest {

// The default sound under a name with tags.
inline vl::Patch tagged(const std::string& name, std::vector<std::string> tags) {
    vl::Patch patch = sound("x", name);
    patch.meta.tags = std::move(tags);
    return patch;
}

class SidebarSongTest : public SongTest {
protected:
    // Adds the user's sounds (their ids in ids_), then makes the model, the transport and the sidebar.
    explicit SidebarSongTest(const std::vector<vl::Patch>& userSounds = {}) {
        open();
        for (const vl::Patch& sound : userSounds) ids_.push_back(store().add(sound).id);
        makeModel();
        clips_ = std::make_unique<vl::ClipStore>(vl::clipsDirectory(folder()), clock_);
        player_ = vl::ClipPlayer::create(host().control(), false);
        transport_ = std::make_unique<vl::Transport>(model(), clips_.get(), player_, clock_);
        settleParts();
        sidebar_ = std::make_unique<vl::SidebarModel>(store(), model(), transport_.get(), settings_, clock_);
        sidebar_->onPick = [this] { ++picks_; };
    }
    ~SidebarSongTest() override {
        sidebar_.reset();
        transport_.reset();
        clips_.reset();
    }

    // Opens a song of numbered tracks, keeping the one it replaces, with the track given selected.
    void openSong(int tracks, std::string name, int select = 0) {
        transport_->song().loadSong(numberedSong(tracks, std::move(name)), select, true);
        settleParts();
    }
    // Playing resumes the audio: its start fails, so that only the test renders.
    void keepOutputStopped() { host_.null->failNextStart("the test renders by hand"); }

    std::unique_ptr<vl::ClipStore> clips_;
    std::shared_ptr<vl::ClipPlayer> player_;
    std::unique_ptr<vl::Transport> transport_;
    std::unique_ptr<vl::SidebarModel> sidebar_;
    std::vector<std::string> ids_;
    int picks_ = 0;
};

} // namespace vltest
