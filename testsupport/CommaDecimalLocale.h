// For one scope, a process locale whose decimal separator is a comma, as Qt sets from the
// environment on many machines: text that must not depend on the locale is checked under it.
#pragma once

#include <clocale>
#include <locale>
#include <string>

namespace vltest {

class CommaDecimalLocale {
public:
    // Sets the C and the global C++ locale to the first comma-decimal locale installed.
    CommaDecimalLocale() : previousC_(std::setlocale(LC_ALL, nullptr)) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_ALL, name) == nullptr) continue;
            name_ = name;
            previousCpp_ = std::locale::global(std::locale(name));
            return;
        }
    }
    // Puts back the locales that were there before.
    ~CommaDecimalLocale() {
        if (name_ != nullptr) std::locale::global(previousCpp_);
        std::setlocale(LC_ALL, previousC_.c_str());
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // The locale chosen; null when the machine has none (scripts/setup installs de_DE.UTF-8).
    const char* name() const { return name_; }

private:
    std::string previousC_;
    std::locale previousCpp_;
    const char* name_ = nullptr;
};

} // namespace vltest
