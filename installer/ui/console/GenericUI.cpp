/*
 * Turns the mode text into the provider that will answer the console's questions. The fixed words
 * are tried first, so any other non-empty text is taken as a file name.
 */
#include "installer/ui/console/GenericUI.h"

#include <cstring>

#include "installer/ui/console/Automated.h"
#include "installer/ui/console/User.h"

// *automatic is written only for an unattended provider, so the caller must set it to 0
// beforehand.
int GenericUI::SetInputMode(const char* mode, unsigned char* automatic)
{
    const char* text = mode != nullptr ? mode : "";
    auto setAutomatic = [&] {
        if (automatic != nullptr)
            *automatic = 1;
    };
    if (std::strcmp(text, "uninstall") == 0) {
        provider = new User(true);
        return 0;
    }
    if (std::strcmp(text, "autoUninstall") == 0 || std::strcmp(text, "autoInstall") == 0) {
        provider = new Automated(nullptr, std::strcmp(text, "autoUninstall") == 0);
        setAutomatic();
        return provider->LoadAnswers() ? 0 : 1;
    }
    if (text[0] != 0) {
        auto* answers = new Automated(text, false);
        if (answers->LoadAnswers()) {
            // Stored only after the check succeeded, so provider does not point to the object
            // deleted below.
            provider = answers;
            setAutomatic();
            return 0;
        }
        delete answers;
    }
    provider = new User(false);
    return 0;
}
