// The two menus of a viewport: the orientation drop-down of its panel (lock, the six
// views, Copy Main and the automatic views) and its display modes (the special views, the
// map channels, the colour modes).
#include "engine_gui/KVX_ViewportPanel.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMEvent.h"
#include "materials/ChannelDisplayNames.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tgui/TGui_Menu.h"

namespace {

constexpr int OrientationTitleTextID = 876, OrientationTitleHintID = 1344;
constexpr int LockTextID = 1459, LockHintID = 1460;
constexpr int CopyMainEntryID = 1455, CopyMainHintID = 1456, CopyMainAutoTextID = 1457;
constexpr int AutoViewsFirstTextID = 1352, AutoViewsHintID = 1358;
// The six view events run on from 7008, so view v posts 7008 + v, up to 7013. The automatic views
// reuse these numbers and differ only in parameter 1, as the two Copy Main entries do.
constexpr int32_t LockEvent = 7006, CopyMainEvent = 7007, FirstViewEvent = 7008;
constexpr int DisplayModeTitleTextID = 138, DisplayModeTitleHintID = 139;
constexpr int MapsWordTextID = 1126, ChannelHintTextID = 140;
constexpr int32_t ChannelEvent = 7037, ColourModeEvent = 7038;

struct View {
    int Text, Hint;
};
// The order is a contract: the index is added to FirstViewEvent, so row 3 posts 7011. The text ids
// skip 876, which is the menu's title, so they are listed here instead of being counted up from a
// base.
constexpr View StandardViews[6] = {{874, 54}, {875, 56}, {877, 58}, {878, 60}, {879, 62}, {880, 64}};

std::unique_ptr<WEMEvent> EventFor(uint32_t target, int32_t id, int32_t parameter = 0)
{
    auto event = std::make_unique<WEMEvent>(target, id);
    event->IntParameters[0] = parameter;
    return event;
}

// Takes over the event and returns the item. Down holds the check state, so it is set here at
// build time and changes only when the menu is filled again.
TGui_MenuText* CheckItem(TGui_Menu* menu, const char* text, std::unique_ptr<WEMEvent> event, const char* hint,
                         bool checked)
{
    TGui_MenuText* item = menu->AddItem(text, std::move(event), hint);
    item->ShowsCheck = true;
    item->Down = checked;
    return item;
}

} // namespace

void FillOrientationMenu(TGui_DropDownBox* box, KVX_ViewportPanel* panel)
{
    // Both lookups come before the old entries are deleted, so a call without a menu or a viewport
    // leaves the menu as it was.
    TGui_Menu* menu = box ? box->GetMenu() : nullptr;
    KVX_Viewport* viewport = panel ? panel->GetViewport() : nullptr;
    if (!menu || !viewport) return;
    menu->DeleteChildren();
    const uint32_t id = viewport->GetID();
    const bool locked = viewport->IsViewLocked();
    TGui_MenuText* title = menu->AddItem(UIText(OrientationTitleTextID), nullptr, UIText(OrientationTitleHintID));
    title->Clickable = false;
    menu->AddItem("-", nullptr, nullptr);
    CheckItem(menu, UIText(LockTextID), EventFor(id, LockEvent), UIText(LockHintID), locked);
    // Collects what is added below the lock entry, separators included, so that a locked view can
    // disable it in one pass. The lock entry stays out of the list, or a locked view could not be
    // unlocked from here.
    std::vector<TGui_MenuText*> after;
    after.push_back(menu->AddItem("-", nullptr, nullptr));
    for (int v = 0; v < 6; ++v)
        after.push_back(menu->AddItem(UIText(StandardViews[v].Text), EventFor(id, FirstViewEvent + v),
                                      UIText(StandardViews[v].Hint)));
    // Viewport 0 is the one the others copy, so it gets neither the copy entries nor the automatic
    // views.
    if (viewport->ViewportIndex > 0) {
        after.push_back(menu->AddItem(UIText(CopyMainEntryID), EventFor(id, CopyMainEvent), UIText(CopyMainHintID)));
        after.push_back(menu->AddItem("-", nullptr, nullptr));
        after.push_back(
            menu->AddItem(UIText(CopyMainAutoTextID), EventFor(id, CopyMainEvent, 1), UIText(CopyMainHintID)));
        // The automatic texts do run in sequence: v = 2 shows text 1354 and posts 7010 with
        // parameter 1.
        for (int v = 0; v < 6; ++v)
            after.push_back(menu->AddItem(UIText(AutoViewsFirstTextID + v), EventFor(id, FirstViewEvent + v, 1),
                                          UIText(AutoViewsHintID)));
    }
    if (locked)
        for (TGui_MenuText* item : after) item->Disable();
}

// Events go to target, while the check marks are read from viewport. The box is optional: with
// one, the menu gets a title and the box shows the checked entry's text; without one, only the
// entries are made.
void FillViewportDisplayModeMenu(TGui_Menu* menu, KVX_Viewport* viewport, uint32_t target, TGui_DropDownBox* box)
{
    if (!menu || !viewport) return;
    menu->DeleteChildren();
    if (box) {
        TGui_MenuText* title = menu->AddItem(UIText(DisplayModeTitleTextID), nullptr, UIText(DisplayModeTitleHintID));
        title->Clickable = false;
        menu->AddItem("-", nullptr, nullptr);
    }
    // Called for each checked entry in menu order, so a later one replaces an earlier one: with a
    // special view on and a colour mode checked, the box ends with the colour mode's text. With
    // nothing checked the box keeps its text.
    auto mark = [box](const std::string& text) {
        if (box) box->SetText(text.c_str(), false);
    };
    KVX_WorkerManager* managers = GetManagers();
    const KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    // Special modes count from 1, so 0 stands for none and checks no entry; it is also the answer
    // when there is no manager.
    const int special = views ? views->GetSpecialViewMode() : 0;
    struct Special {
        int Text, Hint;
        int32_t Event;
    };
    constexpr Special specials[3] = {{1588, 1589, 2018}, {1481, 1482, 2019}, {1657, 1658, 2020}};
    for (int s = 0; s < 3; ++s) {
        const bool checked = special == s + 1;
        CheckItem(menu, UIText(specials[s].Text), EventFor(target, specials[s].Event), UIText(specials[s].Hint),
                  checked);
        if (checked) mark(UIText(specials[s].Text));
    }
    menu->AddItem("-", nullptr, nullptr);
    // The displayable channels of a fresh material, in its order.
    for (const char* channel : {"Color", "Transparency", "Bump", "Displacement", "Specular", "Ambient"}) {
        const std::string text = GetChannelDisplayName(channel) + " " + UIText(MapsWordTextID);
        auto event = EventFor(target, ChannelEvent);
        // The event carries the channel's own name, not the displayed text, so it does not depend
        // on the interface language.
        event->AddStringParameter(channel, 0);
        // The channel name counts only in display mode 3; in other modes a name left in the
        // viewport must not check an entry.
        const bool checked = viewport->DisplayMode == 3 && CompareNoCase(viewport->MaterialChannelName, channel) == 0;
        // The hint names the channel in both of its slots.
        const std::string hint = FillTextSlot(ChannelHintTextID, FillTextSlot(ChannelHintTextID, text), text);
        CheckItem(menu, text.c_str(), std::move(event), hint.c_str(), checked);
        if (checked) mark(text);
    }
    menu->AddItem("-", nullptr, nullptr);
    struct Colour {
        int Text, Hint, Mode;
    };
    // Mode is both the value compared with the viewport and the parameter sent. It skips 3, which
    // the map channels above use.
    for (const Colour& colour : {Colour{1133, 141, 1}, Colour{1134, 142, 2}, Colour{1135, 143, 4}}) {
        const bool checked = viewport->DisplayMode == colour.Mode;
        CheckItem(menu, UIText(colour.Text), EventFor(target, ColourModeEvent, colour.Mode), UIText(colour.Hint),
                  checked);
        if (checked) mark(UIText(colour.Text));
    }
}
