/*
 * Builds the assistant's reply sentences and runs a note-transposing shortcut that needs no model.
 * moveNotesShortcut accepts only requests made of a direction, a count, a unit and a fixed set of
 * filler words; moveNotes applies the shift to the clip only when every note stays within 0…127.
 * After a model edit, dropUnwiredModules removes newly added modules whose outputs feed nothing.
 * replyText then merges the patch summary, pattern and visual changes, the dropped modules and the
 * request aspects left undone, falling back to the model's own answer. The remaining functions
 * word timeouts, stops and failures, each adding what had already changed.
 */
#include "app/assistant/AssistantReplies.h"

#include "SynthAI/ProviderError.h"
#include "app/assistant/ChangeSummary.h"
#include "app/model/RefusalMessages.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace vl {

namespace {

// The words of a text: lower-cased, every character outside the kept ones a space.
std::vector<std::string> wordsOf(std::string_view text, bool keepDigits) {
    std::vector<std::string> words;
    std::string word;
    // Bytes outside a–z, and digits unless kept, act as separators: "Lower it by 2!" gives lower,
    // it, by, 2, or without digits lower, it, by.
    for (const char raw : toLowerAscii(text)) {
        const bool kept = (raw >= 'a' && raw <= 'z') || (keepDigits && raw >= '0' && raw <= '9');
        if (kept) {
            word += raw;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    // A word still open at the end of the text is kept too.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// A word of digits as a number; none for other words or one too large to hold.
std::optional<long long> decimalWord(const std::string& word) {
    // Only words made entirely of digits count, so "2nd" is not a number.
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // Digits past the range read as the largest count, which only the range check can refuse.
    if (error == std::errc::result_out_of_range) return std::numeric_limits<long long>::max();
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::optional<long long> numberWord(const std::string& word) {
    // "a", "an" and "one" map to 1, which the count search below skips because it wants a value
    // above 1.
    static const std::array<std::pair<std::string_view, int>, 9> numbers{
        {{"a", 1}, {"an", 1}, {"one", 1}, {"two", 2}, {"three", 3}, {"four", 4}, {"five", 5}, {"six", 6}, {"seven", 7}}};
    for (const auto& [name, value] : numbers)
        if (word == name) return value;
    return std::nullopt;
}

} // namespace

std::optional<long long> moveNotesShortcut(std::string_view request) {
    static const std::set<std::string, std::less<>> down{"lower", "down", "deeper"}, up{"higher", "up"};
    static const std::set<std::string, std::less<>> allowed{
        "a",      "an",    "one",    "two",    "three",   "four",      "five",   "six",     "seven",     "make",
        "it",     "the",   "pattern", "notes", "melody",  "bassline",  "riff",   "play",    "please",    "by",
        "move",   "transpose", "octave", "octaves", "semitone", "semitones", "go", "shift"};
    std::vector<std::string> words = wordsOf(request, true);
    // Only the first direction word is taken. The others stay in the word list, are not in the
    // allowed set, and so refuse a request such as "up then down".
    const auto direction = std::find_if(words.begin(), words.end(), [&](const std::string& word) {
        return down.contains(word) || up.contains(word);
    });
    if (direction == words.end()) return std::nullopt;
    const bool isDown = down.contains(*direction);
    long long count = 1;
    for (const std::string& word : words) {
        // The first count above 1 wins: "two octaves up" gives 2, while "one octave up" keeps the
        // default of 1.
        const std::optional<long long> value = decimalWord(word) ? decimalWord(word) : numberWord(word);
        if (value && *value > 1) {
            count = *value;
            break;
        }
    }
    long long unit = 0;
    // starts_with covers both "octave" and "octaves"; an octave word beats a semitone word, and
    // "transpose" alone means semitones.
    if (std::any_of(words.begin(), words.end(), [](const std::string& word) { return word.starts_with("octave"); }))
        unit = 12;
    else if (std::any_of(words.begin(), words.end(),
                         [](const std::string& word) { return word.starts_with("semitone") || word == "transpose"; }))
        unit = 1;
    // A direction without a unit, as in "make it higher", is left for the model.
    if (unit == 0) return std::nullopt;
    words.erase(direction);
    for (const std::string& word : words)
        if (!allowed.contains(word) && !decimalWord(word)) return std::nullopt;
    // Past this no note can stay in 0…127; the range check refuses it without an overflow.
    const long long shift = std::min<long long>(count, 1'000'000) * unit;
    return isDown ? -shift : shift;
}

std::string moveNotes(SynthModel& model, long long semitones) {
    Clip clip = model.clip();
    if (clip.notes.empty()) return AssistantText::noNotes;
    // Every note is checked before any is changed, so either all notes move or none do.
    for (const Clip::Note& note : clip.notes)
        if (note.pitch + semitones < 0 || note.pitch + semitones > 127) return AssistantText::outOfRange;
    // The cast keeps the value because each result was checked to lie in 0…127.
    for (Clip::Note& note : clip.notes) note.pitch = int(note.pitch + semitones);
    model.setClip(clip, std::string_view("Transpose"));
    const long long size = semitones < 0 ? -semitones : semitones;
    std::string amount;
    // 1 gives "a semitone", 7 gives "7 semitones", 12 gives "an octave", 24 gives "2 octaves".
    if (size % 12 != 0) amount = size == 1 ? "a semitone" : std::to_string(size) + " semitones";
    else amount = size == 12 ? "an octave" : std::to_string(size / 12) + " octaves";
    return "I moved the notes " + amount + (semitones < 0 ? " down." : " up.");
}

std::vector<std::string> dropUnwiredModules(const Patch& before, SynthModel& model) {
    const Patch& now = model.patch();
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    std::set<std::string, std::less<>> oldIDs;
    for (const Patch::Node& node : before.nodes) oldIDs.insert(node.id.str());
    std::set<std::string, std::less<>> unwired;
    std::vector<std::string> names;
    for (const Patch::Node& node : now.nodes) {
        // Only nodes added by the edit are candidates; modules that were already there are never
        // dropped.
        if (oldIDs.contains(node.id.view())) continue;
        const std::optional<ModuleCatalog::Module> entry = catalog.moduleForNode(node);
        // Modules the catalogue does not know, and modules without outputs, are kept.
        if (!entry || entry->outputs.empty()) continue;
        // A node counts as wired only when a link leaves it; links arriving at it do not count.
        const bool feeds = std::any_of(now.links.begin(), now.links.end(),
                                       [&](const Patch::Link& link) { return link.from.node == node.id; });
        if (feeds) continue;
        unwired.insert(node.id.str());
        names.push_back(moduleDisplayName(node.id.view(), now, catalog));
    }
    if (unwired.empty()) return {};
    Patch cleaned = now;
    std::erase_if(cleaned.nodes, [&](const Patch::Node& node) { return unwired.contains(node.id.view()); });
    // Links touching a dropped node go with it, on either end.
    std::erase_if(cleaned.links, [&](const Patch::Link& link) {
        return unwired.contains(link.from.node.view()) || unwired.contains(link.to.node.view());
    });
    // When the edit had a patch to start from and only old nodes remain, each gets its old rack
    // value back, undoing rack moves the edit made.
    const bool onlyOld = !before.nodes.empty() &&
                         std::all_of(cleaned.nodes.begin(), cleaned.nodes.end(),
                                     [&](const Patch::Node& node) { return oldIDs.contains(node.id.view()); });
    if (onlyOld)
        for (Patch::Node& node : cleaned.nodes)
            for (const Patch::Node& old : before.nodes)
                if (old.id == node.id) node.rack = old.rack;
    try {
        // On success the names of the dropped modules are returned for the reply.
        model.commitChecked(std::move(cleaned), "");
    } catch (const std::exception&) {
        // The check refused the tidied sound: it stays as the model left it, and nothing is named.
        return {};
    }
    return names;
}

bool claimsChange(std::string_view text) {
    static const std::set<std::string, std::less<>> claims{
        "added",   "lowered",   "raised",    "increased",  "decreased",  "reduced",    "boosted",
        "cut",     "set",       "turned",    "changed",    "nudged",     "moved",      "made",
        "removed", "connected", "replaced",  "adjusted",   "slowed",     "sped",       "softened",
        "brightened", "darkened", "shortened", "lengthened", "wrote",    "tweaked"};
    // Digits are separators here. Any one past-tense verb from the list counts as claiming a
    // change.
    const std::vector<std::string> words = wordsOf(text, false);
    return std::any_of(words.begin(), words.end(), [](const std::string& word) { return claims.contains(word); });
}

std::string replyText(const std::string& answer, std::string_view request, const Patch& before, const Clip& clipBefore,
                      const Visual& visualBefore, const std::vector<std::string>& unwired, const SynthModel& model) {
    const std::optional<std::string> change = ChangeSummary::describe(before, model.patch(), ModuleCatalog::shared());
    std::vector<std::string> extras;
    // The pattern and the visual are compared with their state before the request.
    if (model.clip() != clipBefore) extras.emplace_back("wrote a new pattern");
    if (!(model.visual() == visualBefore)) extras.emplace_back("changed the visual");
    std::optional<std::string> unwiredSentence;
    if (!unwired.empty()) {
        std::vector<std::string> named;
        for (const std::string& name : unwired) named.push_back("the " + name);
        // One dropped module is called "it" and several "them", each name prefixed with "the".
        unwiredSentence = "I couldn't wire in " + ChangeSummary::joinedList(named) + ", so I left " +
                          (unwired.size() == 1 ? "it" : "them") + " out.";
    }
    const std::vector<std::string> missed = ChangeSummary::missedAspects(request, before, model.patch());
    std::optional<std::string> missedSentence;
    if (!missed.empty())
        missedSentence = "I couldn't do the " + ChangeSummary::joinedList(missed) + " part" + (missed.size() >= 2 ? "s" : "") + ".";
    // Joins the sentences that are present with single spaces and skips the absent ones.
    const auto joined = [](const std::vector<std::optional<std::string>>& parts) {
        std::string text;
        for (const auto& part : parts)
            if (part) text += (text.empty() ? "" : " ") + *part;
        return text;
    };
    if (change) {
        std::string sentence = *change;
        for (const std::string& extra : extras) sentence += ", and " + extra;
        // E.g. a summary plus a new pattern gives "<summary>, and wrote a new pattern." followed
        // by any unwired and missed sentences.
        return joined({sentence + ".", unwiredSentence, missedSentence});
    }
    // When only the pattern or visual changed, the model's answer is kept, or "Done." replaces an
    // empty one.
    if (!extras.empty()) return answer.empty() ? "Done." : answer;
    if (unwiredSentence)
        return joined({std::string("Nothing changed."), unwiredSentence,
                       missed.size() >= 2 ? missedSentence : std::nullopt});
    if (missedSentence) return "Nothing changed. " + *missedSentence;
    // When nothing changed, an empty answer, or one claiming a change, becomes the could-not-edit
    // text.
    if (answer.empty() || claimsChange(answer)) return AssistantText::couldNotEdit;
    return answer;
}

namespace {

std::string timeoutOpening(double limitSeconds) {
    // Non-finite or negative limits read as 0. The rest is floored and capped at 1e15 so the cast
    // holds: 120.7 gives "120 s".
    const double whole = std::isfinite(limitSeconds) ? std::floor(std::max(0.0, limitSeconds)) : 0;
    return "The AI took longer than " + std::to_string(static_cast<long long>(std::min(whole, 1e15))) +
           " s, so I stopped it.";
}

// "in 7 s", "in 3 min": how long until the moment, rounded up; none once it has passed.
std::optional<std::string> waitText(std::chrono::system_clock::time_point until, std::chrono::system_clock::time_point now) {
    const double seconds = secondsBetween(now, until);
    // The negated test also catches NaN; half a second or less gives none.
    if (!(seconds > 0.5)) return std::nullopt;
    // 7.2 s gives "in 8 s"; from 90 s on, minutes rounded up: 125 s gives "in 3 min". More than a
    // day gives none.
    if (seconds < 90) return "in " + std::to_string(static_cast<long long>(std::ceil(seconds))) + " s";
    const double minutes = std::ceil(seconds / 60);
    if (minutes > 24 * 60) return std::nullopt;
    return "in " + std::to_string(static_cast<long long>(minutes)) + " min";
}

} // namespace

std::string timeoutMessage(double limitSeconds, const Patch& before, const SynthModel& model) {
    const std::string text = timeoutOpening(limitSeconds);
    if (const auto change = ChangeSummary::describe(before, model.patch(), ModuleCatalog::shared()))
        return text + " So far: " + *change + ".";
    return text + " Nothing changed.";
}

std::string timeoutMessage(double limitSeconds, const Patch& before, const Clip& clipBefore, const Visual& visualBefore,
                           const SynthModel& model) {
    const std::string text = timeoutOpening(limitSeconds);
    if (const auto change = changedSoFar(before, clipBefore, visualBefore, model)) return text + " So far: " + *change + ".";
    return text + " Nothing changed.";
}

std::optional<std::string> changedSoFar(const Patch& before, const Clip& clipBefore, const Visual& visualBefore,
                                        const SynthModel& model) {
    std::string sentence = ChangeSummary::describe(before, model.patch(), ModuleCatalog::shared()).value_or("");
    const auto add = [&](std::string_view part) {
        if (sentence.empty()) {
            sentence = part;
            // A new pattern or visual opening the sentence gets a capital first letter, as in
            // "Wrote a new pattern".
            sentence[0] = toUpperAscii(sentence[0]);
        } else {
            sentence += ", and ";
            sentence += part;
        }
    };
    if (model.clip() != clipBefore) add("wrote a new pattern");
    if (!(model.visual() == visualBefore)) add("changed the visual");
    // None when neither the patch nor the pattern nor the visual changed.
    if (sentence.empty()) return std::nullopt;
    return sentence;
}

std::string stoppedMessage(const Patch& before, const Clip& clipBefore, const Visual& visualBefore,
                           const SynthModel& model) {
    if (const auto change = changedSoFar(before, clipBefore, visualBefore, model))
        return "Stopped. So far: " + *change + ". Undo takes it back.";
    return "Stopped. Nothing changed.";
}

std::string failedMessage(const GenerationError& error, const Patch& before, const Clip& clipBefore,
                          const Visual& visualBefore, const SynthModel& model) {
    std::string text = failureMessage(error);
    if (const auto change = changedSoFar(before, clipBefore, visualBefore, model))
        text += " So far: " + *change + "; the rest failed. Undo takes it back.";
    return text;
}

std::string failureMessage(const GenerationError& error, std::chrono::system_clock::time_point now) {
    if (const auto* framework = std::get_if<LanguageModelError>(&error)) {
        using Kind = LanguageModelError::Kind;
        switch (framework->kind) {
        case Kind::cancelled: return AssistantText::stopped;
        case Kind::contextSizeExceeded:
            return "That was too long for this model. Try a shorter request, or a model with more memory.";
        case Kind::rateLimited: {
            // Without a reset date, or once it is within half a second, the text falls back to "in
            // a moment".
            const std::optional<std::string> wait = framework->resetDate ? waitText(*framework->resetDate, now) : std::nullopt;
            return "The model is busy (rate limited). Try again " + wait.value_or("in a moment") + ".";
        }
        case Kind::guardrailViolation: return "The model's safety filter blocked this request. Try rewording it.";
        case Kind::refusal: return "The model declined this request. Try rewording it.";
        case Kind::unsupportedCapability:
            return "This model can't use tools, which Vellora needs. Choose another model in Settings.";
        case Kind::timeout: return "The model took too long to answer. Try again.";
        // Falls through to the provider's own text below.
        case Kind::unsupportedTranscriptContent: break;
        }
        const std::string text = oneLine(providerErrorText(*framework));
        // An empty provider text gets a generic sentence.
        return text.empty() ? "The model can't take this kind of request." : text;
    }
    if (const auto* server = std::get_if<OpenAICompatibleError>(&error)) {
        const std::string text = oneLine(server->description());
        return text.empty() ? "The server returned an error." : text;
    }
    if (std::holds_alternative<ToolCallError>(error))
        return "The model wrote a tool call it couldn't finish. Try again, or say it another way.";
    // Any other error uses its generic text, made a single line.
    return oneLine(generationErrorText(error));
}

std::optional<std::string> responseModelName(const Transcript& transcript) {
    // Searched from the newest entry, so the latest response naming a non-empty model wins.
    for (auto entry = transcript.entries.rbegin(); entry != transcript.entries.rend(); ++entry) {
        const auto* response = std::get_if<Transcript::Response>(&*entry);
        if (!response) continue;
        if (const auto model = response->metadata.find("model"); model && !model->empty()) return std::string(*model);
    }
    return std::nullopt;
}

std::string oneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return std::string(trimCharacters(line, " "));
}

} // namespace vl
