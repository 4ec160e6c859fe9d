/*
 * Expands one toggled shader text into its on/off combinations and assembles them.
 * BuildShaderVariants loads the text, lets ToggledProgram find and blank the toggle numbers once,
 * then asks it for variant j and assembles that, so the index in the result is also the toggle bit
 * mask.
 */
#include "ui/preview/ShaderVariants.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "foundation/Log.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/win/gui/Resources.h"
#include "ui/preview/PreviewShaders.h"

ToggledProgram::ToggledProgram(std::string text) : text_(std::move(text))
{
    places_.fill(-1);
    for (size_t i = 0; i + 1 < text_.size(); ++i) {
        if (text_[i] != '@' || !std::isdigit(static_cast<unsigned char>(text_[i + 1])))
            continue;
        long number = 0;
        size_t end = i + 1;
        for (; end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end])); ++end) {
            // Capped so that a long run of digits cannot overflow; a number of 16 or more is
            // counted but gets no place.
            number = std::min(number * 10 + (text_[end] - '0'), 1000000L);
            text_[end] = ' ';
        }
        ++count_;
        if (number < 16)
            places_[size_t(number)] = long(i);
        // The loop's increment then moves to the first character after the number.
        i = end - 1;
    }
}

bool ToggledProgram::Complete() const
{
    if (count_ > 16)
        return false;
    // A repeated number fails here too: "@0" twice counts 2 but leaves place 1 at -1.
    for (int k = 0; k < count_; ++k)
        if (places_[size_t(k)] < 0)
            return false;
    return true;
}

std::string ToggledProgram::Variant(unsigned j) const
{
    std::string text = text_;
    // With "@0" and "@1", j = 2 writes 0 for the first and 1 for the second. The text keeps its
    // length.
    for (int k = 0; k < count_ && k < 16; ++k)
        if (places_[size_t(k)] >= 0)
            text[size_t(places_[size_t(k)])] = (j >> k) & 1u ? '1' : '0';
    return text;
}

namespace {

bool LoadText(HINSTANCE module, int id, std::string& text)
{
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), kShaderResourceType);
    HGLOBAL loaded = LoadResource(module, resource);
    if (loaded == nullptr)
        return false;
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    // Copied by size, as the resource has no terminator.
    text.assign(bytes, SizeofResource(module, resource));
    return true;
}

// The shader of one variant; null, logged when the assembler says why.
IDirect3DPixelShader9* Assemble(IDirect3DDevice9* device, const std::string& text)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, &errors);
    if (errors != nullptr) {
        LogPrintf("PS ERROR: \n%s\n", static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
    }
    if (code == nullptr)
        return nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    code->Release();
    return shader;
}

}  // namespace

std::vector<IDirect3DPixelShader9*> BuildShaderVariants(IDirect3DDevice9* device, HINSTANCE module, int resourceId)
{
    std::string text;
    if (device == nullptr || !LoadText(module, resourceId, text))
        return {};
    const ToggledProgram program(text);
    if (program.ToggleCount() > 16)
        return {};
    // Six toggles give 64 entries.
    std::vector<IDirect3DPixelShader9*> shaders(size_t(1) << program.ToggleCount(), nullptr);
    if (!program.Complete())
        return shaders;
    for (size_t j = 0; j < shaders.size(); ++j) {
        shaders[j] = Assemble(device, program.Variant(unsigned(j)));
        if (shaders[j] == nullptr)
            break;
    }
    return shaders;
}
