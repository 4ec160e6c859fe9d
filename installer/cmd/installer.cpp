// kindralis-setup: installs the product from the payload it carries, or
// uninstalls it as the registered uninstaller.

#include "installer/engine/entry/SetupEntry.h"

int main(int argc, char** argv) { return SetupMain(argc, argv); }
