// How the commands print a refused edit: its message after a prefix, then "for people: " and the words
// for people when it has them.
#pragma once

#include "SynthEngine/patch/PatchOperationError.h"

#include <cstdio>

namespace probe {

inline void printRefusal(const vl::PatchOperationError& refusal, const char* prefix) {
    std::printf("%s%s\n", prefix, refusal.message.c_str());
    if (refusal.forPeople) std::printf("for people: %s\n", refusal.forPeople->c_str());
}

} // namespace probe
