// Memory running out inside the engine's C entries: each allocation of a call fails in turn, and
// the call returns its error value (null, false, a refused load) until it has the memory it needs.
// Nothing escapes the C boundary, a failed load leaves the engine playing what it played, and a
// builder whose call failed refuses to load. A program of its own, since it replaces operator new
// for the whole process (vl_failing_allocations).
#include "synthengine.h"
#include "testsupport/FailingAllocations.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "%s\n", what.c_str());
    ++failures;
}

// The call under test, run with at most `limit` allocations: whether it used them all up.
struct Limit {
    long limit;
    bool ranOut = false;

    template <class Call>
    auto operator()(Call&& call) {
        vltest::failAllocationsAfter(limit);
        struct Reset {
            Limit* self;
            ~Reset() {
                self->ranOut = vltest::allocationBudgetSpent();
                vltest::allowAllAllocations();
            }
        } reset{this};
        return call();
    }
};

// Runs `attempt` with the first 0, 1, 2 ... allocations of its call allowed until the call no
// longer runs out. `attempt` runs the call through the Limit it is given and returns whether the
// call succeeded: it must fail while it runs out and succeed once it does not.
void exhaust(const char* entry, const std::function<bool(Limit&)>& attempt) {
    for (long limit = 0;; ++limit) {
        Limit scope{limit};
        bool succeeded = false;
        try {
            succeeded = attempt(scope);
        } catch (...) {
            check(false, std::string(entry) + ": an exception crossed the C boundary at allocation " +
                             std::to_string(limit));
            return;
        }
        if (!scope.ranOut) {
            check(succeeded, std::string(entry) + ": a call with memory to spare fails");
            return;
        }
        if (succeeded) return; // it needed exactly `limit` allocations
    }
}

// Renders a note of the engine's current patch, then its release, and returns the note's samples.
std::vector<float> play(se_engine* engine, int note) {
    std::vector<float> left(2048), right(2048), tail(256);
    se_engine_note_on(engine, note, 1.0f);
    for (size_t done = 0; done < left.size(); done += 256)
        se_engine_render(engine, left.data() + done, right.data() + done, 256);
    se_engine_note_off(engine, note);
    for (int i = 0; i < 16; ++i) se_engine_render(engine, tail.data(), nullptr, 256);
    return left;
}

// A saw voice: a patch that differs from the default one.
void fillSaw(se_patch* patch) {
    se_patch_add_node(patch, "voice", "voice@1");
    se_patch_add_node(patch, "osc", "osc.basic@1");
    se_patch_add_node(patch, "vca", "vca@1");
    se_patch_add_node(patch, "out", "out@1");
    se_patch_set_param(patch, "vca", "level", 0.3f);
    se_patch_add_link(patch, "1", "voice", "freq", "osc", "freq");
    se_patch_add_link(patch, "2", "osc", "out", "vca", "in");
    se_patch_add_link(patch, "3", "voice", "gate", "vca", "gain");
    se_patch_add_link(patch, "4", "vca", "out", "out", "in");
}

// A load during which memory ran out is refused as one that needs more than the engine allows.
bool isRefusedForMemory(const se_load_error& record) {
    return record.code == SE_LOAD_OUTPUT_STRUCTURE && record.node[0] == '\0' && record.item[0] == '\0' &&
           std::strcmp(record.detail, "the patch needs more sound memory than the engine allows") == 0;
}

// A builder whose call ran out of memory refuses to load.
bool isOutOfMemory(const se_load_error& record) {
    return record.code == SE_LOAD_BUSY && record.node[0] == '\0' && record.item[0] == '\0' &&
           std::strcmp(record.detail, "memory ran out while the patch was loaded") == 0;
}

} // namespace

int main() {
    // The catalogue and the engine: the first calls also fill the module registry, which lives on.
    exhaust("se_catalog_json", [](Limit& limited) {
        const char* text = limited([] { return se_catalog_json(); });
        return text != nullptr && std::strstr(text, "\"voice@1\"") != nullptr;
    });
    exhaust("se_engine_create", [](Limit& limited) {
        se_engine* engine = limited([] { return se_engine_create(512, 48000); });
        if (engine == nullptr) return false;
        se_engine_destroy(engine);
        return true;
    });
    exhaust("se_patch_new", [](Limit& limited) {
        se_patch* patch = limited([] { return se_patch_new(); });
        if (patch == nullptr) return false;
        se_patch_free(patch);
        return true;
    });

    // The engine under test and a reference that only plays the default patch, in step with it.
    se_engine* engine = se_engine_create(512, 48000);
    se_engine* reference = se_engine_create(512, 48000);
    check(std::fabs(play(reference, 69)[1000]) > 0.01f, "the default patch sounds");
    play(engine, 69);

    // A load that runs out reports it and leaves the default patch playing; one with memory loads.
    se_patch* saw = se_patch_new();
    fillSaw(saw);
    int failedLoads = 0;
    exhaust("se_engine_load_patch", [&](Limit& limited) {
        se_load_error record;
        std::memset(&record, 0x55, sizeof record);
        const int32_t code = limited([&] { return se_engine_load_patch(engine, saw, &record); });
        if (code == SE_LOAD_OK) return record.code == SE_LOAD_OK;
        ++failedLoads;
        check(code == SE_LOAD_OUTPUT_STRUCTURE && isRefusedForMemory(record), "a load that ran out says so");
        if (failedLoads % 40 == 1) check(play(engine, 69) == play(reference, 69), "a failed load changes nothing");
        return false;
    });
    se_patch_free(saw);
    check(failedLoads > 0, "loads ran out of memory");
    check(play(engine, 69) != play(reference, 69), "the load that had memory enough plays the saw");

    // A builder call that runs out returns false, and the builder then refuses to load until a new
    // builder is filled.
    struct Call {
        const char* entry;
        std::function<bool(se_patch*)> call;
    };
    const Call calls[] = {
        {"se_patch_add_node", [](se_patch* p) { return se_patch_add_node(p, "second-voice", "voice@1"); }},
        {"se_patch_set_param", [](se_patch* p) { return se_patch_set_param(p, "vca", "level", 0.5f); }},
        {"se_patch_add_link",
         [](se_patch* p) { return se_patch_add_link(p, "a link id long enough not to fit in a short string", "vca",
                                                    "out", "out", "pan"); }},
        {"se_patch_set_host_param", [](se_patch* p) { return se_patch_set_host_param(p, "plug", 7, false, 0.5f, 0, 1); }},
    };
    for (const Call& c : calls) {
        exhaust(c.entry, [&](Limit& limited) {
            se_patch* patch = se_patch_new();
            fillSaw(patch);
            se_patch_add_node(patch, "plug", "au.instrument@1");
            se_patch_add_node(patch, "voices", "voices@1");
            se_patch_add_node(patch, "master", "master@1");
            const bool done = limited([&] { return c.call(patch); });
            se_load_error record;
            const int32_t code = se_engine_load_patch(engine, patch, &record);
            if (done) check(code == SE_LOAD_OK, std::string(c.entry) + ": a builder whose calls succeeded loads");
            else check(isOutOfMemory(record), std::string(c.entry) + ": a builder whose call ran out refuses to load");
            se_patch_free(patch);
            return done;
        });
        float left[64], right[64];
        se_engine_render(engine, left, right, 64); // take the loaded patches over
    }

    se_engine_destroy(reference);
    se_engine_destroy(engine);
    if (failures > 0) return 1;
    std::puts("engine entries survive running out of memory");
    return 0;
}
