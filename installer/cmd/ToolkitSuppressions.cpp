// A sanitizer build of the program starts the toolkit in its wizard: the
// toolkit's libraries keep caches and run threads of their own, which the
// checkers would report as the program's.
#include "installer/ui/gui/tests/ToolkitSuppressions.h"
