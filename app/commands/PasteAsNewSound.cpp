/*
 * Reads pasted text into a Patch, checks and stores it, and turns any thrown failure into the
 * alert's text. importPastedSound runs reading, validation, the library's add and the model's open
 * in that order, and each later step runs only if the earlier ones returned.
 */
#include "app/commands/PasteAsNewSound.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/PatchOperationError.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/library/PatchStore.h"
#include "app/values/SoundID.h"
#include "app/model/PatchValidation.h"
#include "app/model/ShareLink.h"
#include "app/model/SynthModel.h"

namespace vl {

std::string pasteFailureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const PatchOperationError& refusal) {
        return refusal.forPeople ? *refusal.forPeople : std::string(genericFailureText);
    } catch (const Vlpl::Problem& problem) {
        return "Line " + std::to_string(problem.line) + ": " + problem.message;
    } catch (const std::exception& error) {
        const std::string text = error.what();
        return text.empty() ? std::string(genericFailureText) : text;
    } catch (...) {
        return std::string(genericFailureText);
    }
}

Patch pastedSound(std::string_view pasted) {
    std::optional<std::string> text = sharedText(pasted);
    if (!text) throw PastedSoundError(std::string(notASharedSound));
    // The text is read where it stands, and the sound read is the one given track notes: neither is
    // copied.
    return Vlpl::parse(std::move(*text), newSoundID()).withTrackNotes();
}

std::string importPastedSound(SynthModel& model, std::string_view pasted) {
    Patch patch = pastedSound(pasted);
    // validatePatch returns its refusal rather than throwing it; it is thrown here so that callers
    // receive it like the other failures.
    if (std::optional<PatchOperationError> refusal = validatePatch(patch, ModuleCatalog::shared()))
        throw *refusal;
    if (PatchStore* library = model.library()) patch = library->add(patch);
    // The name is copied before the patch is moved into the model.
    std::string name = patch.name;
    model.open(std::move(patch));
    return name;
}

} // namespace vl
