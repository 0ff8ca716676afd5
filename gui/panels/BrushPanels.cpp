// Map of this file:
//   previews          the shape and image pixels both brush views show
//   brush tip page
//   brush control page
//   the strip
#include "gui/panels/BrushPanels.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "gui/ControlHints.h"
#include "gui/KVX_WX_App.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxStaticText.h"
#include "gui/controls/wxImagePanel.h"
#include "materials/TWEMImageMap.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <wx/button.h>
#include <wx/font.h>
#include <wx/panel.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace KVX::GUI {

namespace {

constexpr const char* NoTextureName = "NoTexture";
constexpr int BrushImageHintID = 1768;

KVX_WorkerManager* Managers()
{
    return GetManagers();
}

// ==== previews ====

// bg + (channel - bg) x alpha / 255 through the signed division table, for count RGBA pixels.
void ComposeOver(const unsigned char* rgba, size_t count, const wxColour& background, unsigned char* rgb)
{
    if (!BlendTablesReady()) BuildBlendTables();
    const int bg[3] = {background.Red(), background.Green(), background.Blue()};
    for (size_t i = 0; i < count; ++i) {
        const int alpha = rgba[4 * i + 3];
        for (int c = 0; c < 3; ++c) {
            // d runs from -65025 to 65025 (255 x 255 either way), so the offset moves a negative d
            // to a valid index. A channel of 200 over a background of 100 with alpha 51 gives d =
            // 5100, the table 20 and the result 120; a channel of 0 gives -5100, -20 and 80.
            const int d = (int(rgba[4 * i + c]) - bg[c]) * alpha;
            rgb[3 * i + c] = static_cast<unsigned char>(bg[c] + Div255Table[d + Div255TableOffset]);
        }
    }
}

wxImagePanel* AddPreview(BaseWindowUtilitiesPanel& page, const std::vector<unsigned char>& pixels, int side,
                         const char* command, const char* tooltip)
{
    // The panel copies the pixels, so a temporary vector may be passed; it has to hold side x side
    // x 3 bytes.
    auto* preview = new wxImagePanel(&page, pixels.data(), side, side);
    preview->Move(page.Cursor.GetPosition());
    AddWindowFlag(preview, "PRESERVE_RATIO");
    if (tooltip && *tooltip) SetHint(preview, tooltip);
    // The dispatcher's handler itself: no command name, no hotkey menu.
    BindControlHandler(preview, wxEVT_LEFT_DOWN, CommandHandlerFor(CommandFor(command)));
    page.Cursor.Advance(preview);
    return preview;
}

// The registered "NoTexture" picture over the background, when it is side x side.
bool NoTexturePreview(int side, const wxColour& background, std::vector<unsigned char>& out)
{
    const KVX_GL_Texture* texture = FindTexture(NoTextureName);
    // The picture is not scaled here: the strip asks for side 32, so a 64 x 64 picture is refused
    // and out stays as it was.
    if (!texture || !texture->Pixels || texture->Width != side || texture->Height != side) return false;
    const size_t count = size_t(side) * size_t(side);
    out.assign(count * 3, 0);
    // With alpha the source has four bytes per pixel and is blended; without it there are three,
    // already in the output's layout, and the background plays no part.
    if (texture->HasAlpha) ComposeOver(texture->Pixels, count, background, out.data());
    else std::memcpy(out.data(), texture->Pixels, count * 3);
    return true;
}

wxColour BackgroundOf(const wxWindow& window)
{
    return window.GetBackgroundColour();
}

} // namespace

std::vector<unsigned char> BrushShapePreview(int side, const wxColour& background)
{
    KVX_WorkerManager* m = Managers();
    std::vector<unsigned char> out;
    if (!m || !m->BrushShapeManager) return out;
    TWEMImageMap preview;
    preview.SetSize(side, side, 1);
    preview.ResampleFrom(m->BrushShapeManager->ShapeImage, false);
    // One channel becomes three, so that each can take its own part of the background colour and
    // the copy below can read three bytes per pixel.
    preview.SetColorDepth(3);
    // Inverting comes before the tint: with a background of 240 a full-strength 255 becomes 0 and
    // stays black, while an empty 0 becomes 255 and takes the background's 240. Tinted first, the
    // empty pixels would stay 0 and turn white when inverted.
    preview.InvertColors();
    preview.MultiplyByColor(background.Red(), background.Green(), background.Blue());
    const unsigned char* pixels = preview.GetPixels();
    if (pixels) out.assign(pixels, pixels + size_t(side) * size_t(side) * 3);
    return out;
}

bool BrushImagePreview(int side, const wxColour& background, std::vector<unsigned char>& out)
{
    KVX_WorkerManager* m = Managers();
    KVX_BrushTileManager* tiles = m ? m->BrushTileManager : nullptr;
    TWEMImageMap* image = tiles ? tiles->GetSourceTextureImage() : nullptr;
    TWEMImageMap* scaled = image ? image->GetScaledCopy(side, side, true) : nullptr;
    // The blend reads its alpha from each pixel's fourth byte and covers side x side pixels, so a
    // copy of another depth or size is turned down before out is touched.
    if (!scaled || scaled->GetBytesPerPixel() != 4 || scaled->GetWidth() != side || scaled->GetHeight() != side)
        return false;
    const unsigned char* pixels = scaled->GetPixels();
    if (!pixels) return false;
    const size_t count = size_t(side) * size_t(side);
    out.assign(count * 3, 0);
    ComposeOver(pixels, count, background, out.data());
    return true;
}

// ==== brush tip page ====

void BrushControlPanel::AddActionControls()
{
    KVX_WorkerManager* m = Managers();
    const KVX_Application* app = GetApplication();
    if (!m || !app) return;
    KVX_BrushTileManager* tiles = m->BrushTileManager;
    KVX_ToolManager* tools = m->ToolManager;
    int w = 0, h = 0;
    GetUnscaledSize(this, w, h);
    const int a = w / 2;
    const bool image = tiles && tiles->HasBrushImage;
    const bool tile = tiles && tiles->TileBrushTexture;
    const wxColour background = BackgroundOf(*this);

    SetTargetPanel(this);
    KVXwxStaticText* title = AddLabel(UIText(1710), UIText(1711), wxFONTWEIGHT_NORMAL, 0);
    wxFont bold = title->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    title->SetFont(bold);
    AddSeparator();
    AddLabel("Brush Shape", nullptr, wxFONTWEIGHT_NORMAL, a);
    Cursor.ReturnToPreviousRow();
    Cursor.SetX(a);
    AddLabel("Brush Image", nullptr, wxFONTWEIGHT_NORMAL, a);
    AddPreview(*this, BrushShapePreview(PreviewSide, background), PreviewSide, "LoadBrushShape", nullptr);
    Cursor.SetX(a);
    if (image) {
        std::vector<unsigned char> pixels;
        if (!BrushImagePreview(PreviewSide, background, pixels)) {
            ClearTargetPanel();
            return;
        }
        AddPreview(*this, pixels, PreviewSide, "LoadBrushImage", nullptr);
        Cursor.NewLine();
    } else {
        AddButton("[ None ]", "", CommandFor("LoadBrushImage"), true);
    }
    AddSeparator();
    AddColorButton(UIText(436), UIText(437), CommandFor("PrimaryBrushColorChanged"), app->PrimaryColor, true);
    AddColorButton(UIText(362), UIText(1769), CommandFor("SecondaryBrushColorChanged"), app->SecondaryColor, true);
    AddButton(UIText(363), UIText(363), CommandFor("SwapBrushColors"), true);
    AddSeparator();
    AddButton("Change Brush Shape", "", CommandFor("LoadBrushShape"), true);
    AddButton("Reset Brush Shape", "", CommandFor("ResetBrushShape"), true);
    AddSeparator();
    AddButton("Change Brush Image", "", CommandFor("LoadBrushImage"), true);
    AddButton("Clear Brush Image", "", CommandFor("ClearBrushImage"), true);
    AddSeparator("Brush Image Options");
    AddCommandCheckBox(UIText(342), UIText(343), CommandFor("SetTileBrushTexture"), tile, image, 0);
    Cursor.SetX(20);
    const KVX_Tool* setup = tools ? tools->TileSetupTool : nullptr;
    // Without a tile setup tool the command carries -1 as its tool id. The button needs both an
    // image and tiling switched on; the tiling box above needs the image alone.
    AddButton(UIText(1485), UIText(1486), CommandFor("SetCurrentTool", setup ? int(setup->GetID()) : -1),
              image && tile);
    AddSeparator();
    AddCommandCheckBox(UIText(367), UIText(368), CommandFor("SetMixColorAndTexture"),
                       tiles && tiles->MixColorAndTexture, image, 0);
    AddCommandCheckBox(UIText(1724), UIText(1725), CommandFor("SetUseBrushImageAsStencil"),
                       tools && tools->UseBrushImageAsStencil, image, 0);
    AddCommandCheckBox(UIText(767), UIText(659), CommandFor("SetFlipBrushTextureX"), tiles && tiles->FlipBrushTextureX,
                       image, 0);
    AddCommandCheckBox(UIText(768), UIText(660), CommandFor("SetFlipBrushTextureY"), tiles && tiles->FlipBrushTextureY,
                       image, 0);
    ClearTargetPanel();
}

// ==== brush control page ====

void ControlToolPanel::AddItemControls(KVX_Thingy*, int)
{
    KVX_WorkerManager* m = Managers();
    KVX_ToolManager* tools = m ? m->ToolManager : nullptr;
    KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    if (!tool) return;
    SetTargetPanel(this);
    AddLabel(UIText(1545), UIText(1546), wxFONTWEIGHT_BOLD, 0);
    AddSeparator();
    ComputeColumnWidths();
    // The box is live only for a selection brush that also carries the flag; for other tools it is
    // greyed but still shows the stored setting.
    const bool soft = KVX_ToolManager::IsSelectionBrush(tool) && (tool->BehaviourFlags & KVX_Tool::OffersExtraSoft);
    AddCommandCheckBox(UIText(163), UIText(164), CommandFor("SetExtraSoftBrushStrokes"),
                       tools->ExtraSoftBrushStrokes != 0, soft, 0);
    AddFadeByAngleControls(*tool);
    CreateSeparator(this, nullptr, true);
    ClearTargetPanel();
}

void ControlToolPanel::AddFadeByAngleControls(KVX_Tool& tool)
{
    // Read once, so that the box and the two spins agree even if the value changes while the page
    // is built.
    const bool on = AngleFade.load();
    const bool applies = (tool.BehaviourFlags & KVX_Tool::HonoursAngleFade) != 0;
    AddCommandCheckBox(UIText(272), UIText(273), CommandFor("SetFadeByAngle"), on, applies, 0);
    // Adds one indented spin. The settings are held as fractions and shown as percentages: a
    // falloff of 0.25 appears as 25 in a range of 0 to 100. It takes edits only while the fade is
    // on and the tool honours it.
    const auto spin = [&](int text, int hint, CommandHandler handler, float value) {
        const std::string label = std::string("        ") + UIText(text);
        CreateLabeledFloatSpin(this, label.c_str(), UIText(hint), -1, CommandHandlerFor(HandlerCommand(handler)),
                               value * 100.0f, 0.0f, 100.0f, on && applies, -1);
    };
    spin(855, 856, &EventDispatch::FadeFalloffChanged, FadeFalloff.load());
    spin(1674, 1675, &EventDispatch::FadeCutoffChanged, FadeCutoff.load());
}

// ==== the strip ====

size_t MiniBrushTipPanel::LiveControlCount() const
{
    const KVX_WX_App* app = GetApp();
    size_t n = 0;
    // The negated test adds 1 for a child still in use and 0 for a discarded one; without the
    // application object every child counts.
    for (wxWindow* child : GetChildren()) n += !(app && app->IsDiscarded(child));
    return n;
}

// Works in two halves: first it gathers what the strip would show into a Shown, then, if that
// differs from the last build or the controls have changed in number, it discards the children and
// lays the strip out again from the top.
void MiniBrushTipPanel::Rebuild()
{
    const KVX_Application* app = GetApplication();
    if (!app) return;
    const wxColour background = BackgroundOf(*this);
    Shown now;
    now.Shape = BrushShapePreview(PreviewSide, background);
    const KVX_WorkerManager* m = Managers();
    now.HasImage = m && m->BrushTileManager && m->BrushTileManager->HasBrushImage;
    // False leaves the strip without an image square and swatches. It is part of the comparison,
    // so a build that stopped short is repeated only once something changes.
    now.ImageShown = now.HasImage ? BrushImagePreview(PreviewSide, background, now.Image)
                                  : NoTexturePreview(PreviewSide, background, now.Image);
    std::copy(app->PrimaryColor, app->PrimaryColor + 3, now.PrimaryColour);
    std::copy(app->SecondaryColor, app->SecondaryColor + 3, now.SecondaryColour);
    now.Background = background.GetRGBA();
    // The texts take part so that a change in what UIText returns rebuilds the labels and hints.
    for (const int text : {1710, 1711, BrushImageHintID, 437, 1769}) now.Texts.emplace_back(UIText(text));
    // The controls an earlier build discarded stay children until their release.
    if (now == Built && BuiltCount > 0 && LiveControlCount() == BuiltCount) return;
    Built = std::move(now);

    if (KVX_WX_App* shell = GetApp()) {
        shell->FreezeMainFrameWindows();
        shell->DiscardChildren(this);
    } else {
        DestroyChildren();
    }
    // Both pointed at controls just discarded; they stay null when the build stops before the
    // swatches.
    Primary = Secondary = nullptr;
    SetTargetPanel(this);
    // No margins or gaps: two 32-pixel squares side by side make exactly the button's width of 64.
    Cursor.SetMargins(0, 0);
    Cursor.SetSpacing(0, 0);
    Cursor.Reset();
    Cursor.SetKeepOnLine(true);

    wxButton* button = AddCommandButton(UIText(1710), UIText(1711), CommandFor("OnSelectSecondaryMenu_BrushControl"));
    button->SetSize(ButtonWidth, ButtonHeight);
    ShrinkButtonFont(button);
    // Three pixels of air under the button: a height of 26 gives a row of 29.
    Cursor.SetRowHeight(button->GetSize().GetHeight() + 3);
    Cursor.NewLine(true);

    AddPreview(*this, Built.Shape, PreviewSide, "LoadBrushShape", nullptr);
    if (!Built.ImageShown) {
        ClearTargetPanel();
        // Counted here as well, or the next refresh would find a different number and rebuild an
        // unchanged strip.
        BuiltCount = LiveControlCount();
        return;
    }
    AddPreview(*this, Built.Image, PreviewSide, "LoadBrushImage", UIText(BrushImageHintID));
    Cursor.NewLineOfHeight(PreviewSide, true);

    Primary = AddColorButton(nullptr, UIText(437), CommandFor("PrimaryBrushColorChanged"), app->PrimaryColor, true);
    Primary->SetSize(PreviewSide, PreviewSide);
    Cursor.ReturnToPreviousRow();
    Cursor.SetX(PreviewSide);
    Secondary =
        AddColorButton(nullptr, UIText(1769), CommandFor("SecondaryBrushColorChanged"), app->SecondaryColor, true);
    Secondary->SetSize(PreviewSide, PreviewSide);
    Cursor.NewLineOfHeight(PreviewSide, true);
    ClearTargetPanel();
    BuiltCount = LiveControlCount();
}

} // namespace KVX::GUI
