// The wizard's test program starts the toolkit: its libraries' own caches
// and threads are not the program's.
#include "installer/ui/gui/tests/ToolkitSuppressions.h"
