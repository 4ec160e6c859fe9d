#include "installer/engine/PayloadOffset.h"

namespace {

// Volatile and kept, so the compiler neither folds the read nor drops the field.
__attribute__((used)) volatile unsigned char g_payloadOffsetField[20] = {
    '_', 'B', 'I', 'N', 'A', 'R', 'Y', 'I', 'M', 'A', 'G', 'E', 'O', 'F', 'F', 'S', 'E', 'T', '_', 0};

}  // namespace

uint32_t PatchedPayloadOffset()
{
    uint32_t offset = 0;
    for (int i = 3; i >= 0; --i)
        offset = offset << 8 | g_payloadOffsetField[i];
    return offset;
}
