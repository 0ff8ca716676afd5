#pragma once
// The menu frame's page tables, in one place: which page the middle column shows for each
// secondary menu, which page the action panel shows for each mode, and the item, import
// and export pages the action panel picks from. A row names its page and the factory that
// makes it (PageTable.cpp). Rows without a page name have no factory and show nothing by
// design (menu 1000, mode 0, the Edit submenus without a page).
#include <cstddef>
#include <span>

class KVX_Thingy;
class wxWindow;

namespace KVX::GUI {

class BaseWindowUtilitiesPanel;

// Makes the page as a new child filling the column panel.
using PageFactory = BaseWindowUtilitiesPanel* (*)(wxWindow* column);

struct SecondaryMenuPage {
    int Menu;
    const char* Command; // the command that selects it
    const char* Page;    // null: the column stays empty
    PageFactory Make;    // null when Page is
};

// Where the action panel's page of a mode comes from.
enum class ModePage : unsigned char {
    Page,   // the row's own page
    Item,   // the item page table, by the first highlighted manager item
    Import, // the import page table, by the import type of the IO manager's current file
    Export, // the export page table, by the current export format
};

struct ActionPanelPage {
    int Mode;
    const char* Command;
    const char* Page;
    PageFactory Make;
    ModePage From = ModePage::Page;
};

// The item page tests, taken in order; the first that holds picks the page.
struct ItemPageTest {
    const char* Page;
    // The item, and its top tree group when the item is a tree group (else null).
    bool (*Shows)(const KVX_Thingy* item, const KVX_Thingy* tree);
    PageFactory Make;
};

struct FilePage {
    int Type; // import type or export format
    const char* Page;
    PageFactory Make;
};

std::span<const SecondaryMenuPage> SecondaryMenuPages();
std::span<const ActionPanelPage> ActionPanelPages();
std::span<const ItemPageTest> ItemPageTests();
std::span<const FilePage> ImportPages();
std::span<const FilePage> ExportPages();

// The row of the number, or null (any other number shows nothing).
const SecondaryMenuPage* FindSecondaryMenuPage(int menu);
const ActionPanelPage* FindActionPanelPage(int mode);
const FilePage* FindFilePage(std::span<const FilePage> pages, int type);
// The item test that holds for the item, or null (no item, or no test holds).
const ItemPageTest* FindItemPage(const KVX_Thingy* item);

// The import type whose file is imported at once instead of showing a page (a display-group
// set).
constexpr int ImportedAtOnceType = 4;

} // namespace KVX::GUI
