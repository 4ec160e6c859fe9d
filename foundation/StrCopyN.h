#pragma once

// Copies at most size - 1 bytes of the terminated text src into dst and
// always terminates dst. Returns the bytes copied plus one; a size of 0 or
// less copies nothing and returns 0. A null src copies the empty text.
int StrCopyN(char* dst, const char* src, int size);
