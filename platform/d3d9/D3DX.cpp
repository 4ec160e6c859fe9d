/*
 * Stands in for three D3DX helpers on the CPU: it turns shader text into a code buffer, inverts a
 * 4x4 matrix and transforms a point with the divide by w. Assembled code leaves as a length word
 * followed by the serialized program, which is the form IDirect3DDevice9::CreatePixelShader reads
 * back. Error text travels in the same buffer type.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "platform/d3d9/ShaderAssembler.h"
#include "platform/d3d9/d3dx9.h"

namespace {

ID3DXBuffer* TextBuffer(const std::string& text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // The closing zero lets the caller read the buffer as a C string.
    bytes.push_back(0);
    return new ID3DXBuffer(std::move(bytes));
}

// The code as CreatePixelShader reads it: its length in bytes, then the
// program's bytes, padded to whole words.
ID3DXBuffer* CodeBuffer(const d3d9sw::ShaderProgram& program)
{
    const std::vector<uint8_t> body = program.Serialize();
    // A body of 10 bytes is rounded up to 12, so the buffer has 16 bytes; the length word still
    // says 10, which keeps the padding out of the program.
    std::vector<uint8_t> bytes(sizeof(DWORD) + (body.size() + 3) / 4 * 4, 0);
    const DWORD length = DWORD(body.size());
    std::memcpy(bytes.data(), &length, sizeof length);
    std::memcpy(bytes.data() + sizeof length, body.data(), body.size());
    return new ID3DXBuffer(std::move(bytes));
}

}  // namespace

HRESULT D3DXAssembleShader(const char* source, UINT length, const D3DXMACRO* defines, void* include, DWORD flags,
                           ID3DXBuffer** shader, ID3DXBuffer** errors)
{
    // Both outputs are cleared before any check, so a failed call leaves no stale pointer behind.
    if (shader != nullptr)
        *shader = nullptr;
    if (errors != nullptr)
        *errors = nullptr;
    std::string error;
    d3d9sw::ShaderProgram program;
    if (source == nullptr || shader == nullptr)
        error = "no source or no code buffer";
    else if (defines != nullptr || include != nullptr || flags != 0)
        error = "defines, include handlers and flags are not supported";
    else if (d3d9sw::AssembleShader(std::string(source, strnlen(source, length)), program, error)) {
        *shader = CodeBuffer(program);
        return D3D_OK;
    }
    if (errors != nullptr)
        *errors = TextBuffer(error);
    return D3DERR_INVALIDCALL;
}

// The left half of a is reduced to the identity while the right half, which starts as the
// identity, turns into the inverse. Since m is copied first and out is written last, the two may
// be the same matrix.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m)
{
    // Gauss-Jordan elimination with partial pivoting, in double.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? double(m->m[r][c]) : (c - 4 == r ? 1.0 : 0.0);
    double det = 1.0;
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // The pivot has the largest magnitude left in the column, so a zero here means the matrix
        // is singular; out is then left untouched.
        if (a[pivot][col] == 0.0) {
            if (determinant != nullptr)
                *determinant = 0.0f;
            return nullptr;
        }
        if (pivot != col) {
            for (int c = 0; c < 8; ++c)
                std::swap(a[col][c], a[pivot][c]);
            det = -det;
        }
        // The pivot goes into the determinant before its row is scaled to 1: the diagonal 2, 4, 1,
        // 1 gives 8. Each row swap above has flipped the sign.
        det *= a[col][col];
        const double scale = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] *= scale;
        for (int r = 0; r < 4; ++r)
            if (r != col && a[r][col] != 0.0) {
                // Kept in a local because the loop overwrites a[r][col] on its way through the
                // row.
                const double f = a[r][col];
                for (int c = 0; c < 8; ++c)
                    a[r][c] -= f * a[col][c];
            }
    }
    if (determinant != nullptr)
        *determinant = float(det);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = float(a[r][c + 4]);
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    // All four sums are finished before out is written, so out may be v itself.
    float r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = v->x * m->m[0][c] + v->y * m->m[1][c] + v->z * m->m[2][c] + m->m[3][c];
    *out = D3DXVECTOR3{r[0] / r[3], r[1] / r[3], r[2] / r[3]};
    return out;
}
