#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The host's menus as far as plug-ins extend them: the viewport's
// right-click quad menus (one per modifier-key state, four menus each)
// holding action items that run macroScripts, and the menu contexts a
// plug-in registers so that it adds its items once per installation. The
// registered contexts are kept in the host's settings folder.
class MenuManager {
public:
    struct ActionItem {
        std::wstring macro;
        std::wstring category;
        bool operator==(const ActionItem&) const = default;
    };
    static constexpr int kMenusPerQuad = 4;

    static MenuManager& Get();

    // The quad menu of a modifier-key state ("nonePressed", ...), made
    // on first use.
    int QuadMenu(const std::wstring& state);
    // The items of menu 1 .. 4 of a quad menu; empty for one that does
    // not exist.
    std::vector<ActionItem> Items(int quad, int menu) const;
    // Adds an item at 1-based position, or at the end for -1 or a
    // position past it; false for a menu that does not exist.
    bool AddItem(int quad, int menu, const ActionItem& item, int position);
    // True the first time this installation registers context, false
    // after that, also in later runs of the host.
    bool RegisterMenuContext(uint32_t context);

    // Forgets this run's menus and contexts; what a new run of the host
    // starts with is then read from the settings folder again.
    void Reload();
    // The file the registered contexts are kept in; empty without a
    // settings folder.
    static std::string ContextFile();

private:
    void LoadContexts();

    mutable std::mutex mutex_;
    std::vector<std::wstring> quadStates_;
    std::vector<std::vector<ActionItem>> menus_;  // kMenusPerQuad per quad
    std::set<uint32_t> contexts_;
    bool loaded_ = false;
};
