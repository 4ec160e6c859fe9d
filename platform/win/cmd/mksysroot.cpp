// mksysroot [--with-host] DIR: makes a simulated machine in DIR for tests and
// `make run`: its registry, its temporary folder and the folders the registry
// names; --with-host also registers the host program, in Program Files/Host.
// Point KVQ_SYSTEM_ROOT at DIR to run the setup program in it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win/MachineSeed.h"
#include "platform/win/SystemRoot.h"

int main(int argc, char** argv)
{
    const bool withHost = argc == 3 && std::strcmp(argv[1], "--with-host") == 0;
    if ((argc != 2 && !withHost) || argv[argc - 1][0] == '-') {
        std::fprintf(stderr, "usage: mksysroot [--with-host] DIR\n");
        return 2;
    }
    std::string folder = argv[argc - 1];
    if (folder[0] != '/') {
        char* cwd = realpath(".", nullptr);
        folder = std::string(cwd != nullptr ? cwd : ".") + "/" + folder;
        std::free(cwd);
    }
    win::SystemRoot root(folder, true);
    std::string error;
    win::RegistryStore store(root.RegistryFolder());
    win::MachineFolders folders = win::SimulatedMachineFolders(root.Folder());
    if (!root.EnsureFolders(&error) || !win::SeedMachine(store, folders, &error) ||
        (withHost && !win::SeedHost(store, win::SimulatedHostFolder(root.Folder()), &error))) {
        std::fprintf(stderr, "mksysroot: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
