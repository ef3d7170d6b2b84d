// se-probe share: share links of sounds.
//   share encode FILE   the link of the patch text in FILE
//   share decode        the patch text in what standard input holds (a link, a p= payload or the text
//                       itself), written exactly as decoded; or "That isn't a Vellora link or a sound's
//                       text." and exit status 1
#include "Commands.h"
#include "FileBytes.h"
#include "app/model/ShareLink.h"

#include <cstdio>
#include <string>

namespace probe {

int shareCommand(Args args) {
    if (args.size() == 2 && args[0] == "encode") {
        std::string text;
        if (!readFileBytes(args[1], vl::maxSharedTextBytes, text)) {
            std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(args[1].size()), args[1].data());
            return 1;
        }
        const std::optional<std::string> link = vl::shareLink(text);
        if (!link) return 1;
        std::puts(link->c_str());
        return 0;
    }
    if (args.size() == 1 && args[0] == "decode") {
        // Pasted input is read up to a little past what any link may hold.
        std::string input;
        char buffer[65536];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
            input.append(buffer, read);
            if (input.size() > 4 * vl::maxSharedTextBytes) break;
        }
        const std::optional<std::string> text = vl::sharedText(input);
        if (!text) {
            std::printf("%.*s\n", int(vl::notASharedSound.size()), vl::notASharedSound.data());
            return 1;
        }
        std::fwrite(text->data(), 1, text->size(), stdout);
        return 0;
    }
    return 2;
}

} // namespace probe
