/*
 * Stores the message in the exception's own buffer, cut to fit.
 */
#include "installer/engine/util/InstallerError.h"

#include "foundation/StrCopyN.h"

InstallerError::InstallerError(const char* text) { StrCopyN(message, text, messageSize); }
