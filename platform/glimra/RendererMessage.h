#pragma once

namespace GlimraUtils {

// The renderer's own messages, on the standard error stream, each written
// whole so that lines of several threads never interleave.
void RendererMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace GlimraUtils
