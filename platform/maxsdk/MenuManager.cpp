/*
 * Keeps quad menus in memory and a set of context numbers backed by a text file. The menus lie in
 * one flat list, indexed by quad and menu. Contexts are read from the file at the first
 * registration, and each new one is appended to it. One mutex guards all of this; LoadContexts
 * takes no lock itself and relies on its caller holding it.
 */
#include "platform/maxsdk/sdk/MenuManager.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SaveLoad.h"

MenuManager& MenuManager::Get()
{
    static MenuManager manager;
    return manager;
}

int MenuManager::QuadMenu(const std::wstring& state)
{
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < quadStates_.size(); ++i)
        if (quadStates_[i] == state)
            return static_cast<int>(i);
    quadStates_.push_back(state);
    // Each state owns kMenusPerQuad consecutive slots. Adding a state at the end leaves the
    // indices of earlier quads valid.
    menus_.resize(quadStates_.size() * kMenusPerQuad);
    return static_cast<int>(quadStates_.size() - 1);
}

std::vector<MenuManager::ActionItem> MenuManager::Items(int quad, int menu) const
{
    std::lock_guard lock(mutex_);
    if (quad < 0 || quad >= static_cast<int>(quadStates_.size()) || menu < 1 || menu > kMenusPerQuad)
        return {};
    // Quads count from 0 but menus from 1, so quad 1, menu 2 is slot kMenusPerQuad + 1.
    return menus_[quad * kMenusPerQuad + menu - 1];
}

bool MenuManager::AddItem(int quad, int menu, const ActionItem& item, int position)
{
    std::lock_guard lock(mutex_);
    if (quad < 0 || quad >= static_cast<int>(quadStates_.size()) || menu < 1 || menu > kMenusPerQuad)
        return false;
    auto& items = menus_[quad * kMenusPerQuad + menu - 1];
    // Positions count from 1, and one outside the present items means the end: with three items, 3
    // inserts before the last and 4 appends.
    if (position < 1 || position > static_cast<int>(items.size()))
        items.push_back(item);
    else
        items.insert(items.begin() + (position - 1), item);
    return true;
}

std::string MenuManager::ContextFile()
{
    Interface* core = GetCOREInterface();
    std::string folder = core ? core->GetDir(APP_UI_DIR) : std::string();
    return folder.empty() ? folder : folder + "/MenuContexts.txt";
}

void MenuManager::LoadContexts()
{
    if (loaded_)
        return;
    // Set before the file is looked for, so a missing folder or file is not tried again until
    // Reload.
    loaded_ = true;
    std::string file = ContextFile();
    if (file.empty())
        return;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long context = 0;
        // Reads hexadecimal with or without 0x; lines that do not parse or exceed 32 bits are
        // skipped.
        if (std::sscanf(line.c_str(), "%lx", &context) == 1 && context <= 0xFFFFFFFFul)
            contexts_.insert(static_cast<uint32_t>(context));
    }
}

bool MenuManager::RegisterMenuContext(uint32_t context)
{
    std::lock_guard lock(mutex_);
    LoadContexts();
    // False means the context was already known, from the file or from an earlier call; it is not
    // written again.
    if (!contexts_.insert(context).second)
        return false;
    std::string file = ContextFile();
    if (file.empty())
        return true;
    // Appended, so that a failed write loses no context kept before.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
    std::ofstream out(file, std::ios::app);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x\n", static_cast<unsigned>(context));
    out << text;
    return true;
}

void MenuManager::Reload()
{
    // Quad indices handed out earlier no longer hold after this. The file is untouched, so the
    // next registration reads the contexts back.
    std::lock_guard lock(mutex_);
    quadStates_.clear();
    menus_.clear();
    contexts_.clear();
    loaded_ = false;
}
