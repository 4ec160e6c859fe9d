#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"

// The helper library's subset the GPU preview calls: the pixel-shader
// assembler and two matrix helpers.

class ID3DXBuffer : public D3DUnknown {
public:
    explicit ID3DXBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    void* GetBufferPointer() { return bytes_.data(); }
    DWORD GetBufferSize() const { return DWORD(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

struct D3DXMACRO {
    const char* Name;
    const char* Definition;
};

// Assembles pixel-shader text of the software device's ps_2_x subset. On
// success *shader holds the code for CreatePixelShader; on failure it is
// null, the result D3DERR_INVALIDCALL and *errors (when asked for) holds
// the message as text ending with 0. Defines, include handlers and flags are
// not taken: they must be null and 0.
HRESULT D3DXAssembleShader(const char* source, UINT length, const D3DXMACRO* defines, void* include, DWORD flags,
                           ID3DXBuffer** shader, ID3DXBuffer** errors);

struct D3DXMATRIX : D3DMATRIX {};

struct D3DXVECTOR3 {
    float x, y, z;
};

// The inverse of m into out, and m's determinant when asked; null for a
// singular matrix.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
// (v, 1) m, divided by its w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
