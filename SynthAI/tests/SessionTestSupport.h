// Running a session's respond to its end in tests, under the test's event loop.
#pragma once

#include "SynthAI/LanguageModelSession.h"

#include "testsupport/WaitFor.h"

#include <optional>

namespace vl {

struct SessionOutcome {
    std::optional<SessionResponse> response;
    std::optional<GenerationError> failure;
    bool ended = false;
};

inline QCoro::Task<> awaitSessionInto(QCoro::Task<SessionResponse> respond, SessionOutcome* outcome) {
    try {
        outcome->response = co_await respond;
    } catch (const GenerationFailure& failure) {
        outcome->failure = failure.error;
    }
    outcome->ended = true;
}

// Waits for the respond's end (five seconds at most).
inline SessionOutcome finishRespond(QCoro::Task<SessionResponse> respond) {
    SessionOutcome outcome;
    QCoro::Task<> waiting = awaitSessionInto(std::move(respond), &outcome);
    vltest::waitFor([&] { return outcome.ended; }, std::chrono::seconds(5));
    return outcome;
}

} // namespace vl
