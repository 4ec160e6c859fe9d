// The setup program as far as it goes: it checks its own trailer, opens the
// payload at the patched offset and lists the keys it carries.

#include <cstdio>

#include "installer/engine/ExecutableChecksum.h"
#include "installer/engine/Installer.h"
#include "installer/engine/PayloadOffset.h"

int main()
{
    const char* self = "/proc/self/exe";
    if (!CheckExecutableChecksum(self)) {
        std::fprintf(stderr, "The setup program is damaged: download it again.\n");
        return 2;
    }
    Installer engine;
    const int code = engine.OpenPayload(self, PatchedPayloadOffset(), 0);
    if (code != 0) {
        std::fprintf(stderr, "The setup program's payload cannot be read (%d).\n", code);
        return 3;
    }
    const PList<COMPFILEINFO>& directory = engine.PayloadDirectory();
    for (int i = 0; i < directory.Count(); ++i)
        std::printf("%.*s\t%u\n", static_cast<int>(sizeof directory[i].header.key), directory[i].header.key,
                    directory[i].header.fullSize);
    return 0;
}
