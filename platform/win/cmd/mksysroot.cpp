// mksysroot [--with-host] DIR: makes a simulated machine in DIR for tests and
// `make run`: its registry, its temporary folder and the folders the registry
// names; --with-host also registers the host program, in Program Files/Host.
// Point KVQ_SYSTEM_ROOT at DIR to run the setup program in it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/ProgramArguments.h"
#include "platform/win/MachineSeed.h"
#include "platform/win/SystemRoot.h"

namespace {

constexpr const char* kUsage =
    "usage: mksysroot [--with-host] DIR\n"
    "Makes a simulated machine in DIR: its registry, its temporary folder and the\n"
    "folders the registry names. Point KVQ_SYSTEM_ROOT at DIR to run the setup\n"
    "program in it.\n"
    "  --with-host   also register the host program, in DIR/Program Files/Host\n"
    "  --help, -h    print this text\n"
    "  --version     print the product's version\n";

}  // namespace

int main(int argc, char** argv)
{
    ProgramArguments args("mksysroot", kUsage, argc, argv);
    bool withHost = false;
    std::string given;
    while (args.Next()) {
        if (args.Standard())
            return 0;
        if (args.Is("--with-host"))
            withHost = true;
        else if (args.IsOption())
            return args.Unknown();
        else if (!given.empty())
            return args.Refuse("one folder only, not " + given + " and " + args.Arg());
        else
            given = args.Arg();
    }
    if (given.empty())
        return args.Refuse("no folder");
    std::string folder = given;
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
        return args.Fail(error);
    }
    return 0;
}
