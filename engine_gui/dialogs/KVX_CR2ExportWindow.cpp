/*
 * Builds the CR2 wizard from a constant table with one row for each kind of project. The
 * constructor turns each row into a picture button with the row's lines of text stacked to its
 * right. A click only sends the row's numbered event; the dialog itself stores no choice.
 */
#include "engine_gui/dialogs/KVX_CR2ExportWindow.h"

#include "foundation/KVX_GL_Texture.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_ListBox.h"

namespace {

struct Choice {
    const char* Picture;
    int32_t Event;
    int Y;
    std::initializer_list<const char*> Lines; // the first is the title, white
};

// The rows lie 128 apart (30, 158, 286), which is PictureHeight, so each picture starts where the
// one above ends. Row order also decides the index in ChoiceButtons, which has room for three.
const Choice Choices[] = {
    {"CR2Wizard_SimpleMorphs", 1025, 30, {"Simple Morph(s)", "- Morph target(s) are on a single body part"}},
    {"CR2Wizard_BodyMorphs",
     1026,
     158,
     {"Full Body Morph(s)", "- Morph target(s) span over multiple body parts",
      "- The joints are roughly in the same position", "- Especially important that the fingers joint",
      "  positions are unchanged"}},
    {"CR2Wizard_NewCharacter",
     1027,
     286,
     {"New Character", "- Creates a new OBJ file that looks EXACTLY like the object",
      "  as it currently appears in the viewport.", "- The joints may have been changed significantly.",
      "- Joint positions and spherically falloff zones will be adjusted",
      "- Joint parameters may need to be tweaked in some cases"}},
};

void MakeWhite(TGui_Node* text)
{
    text->TextColour[0] = text->TextColour[1] = text->TextColour[2] = 1.0f;
}

} // namespace

KVX_CR2ExportWindow::KVX_CR2ExportWindow(TGui_Node* parent) : KVX_EngineDialog(parent, "CR2 Export Wizard")
{
    AutoSize = true;
    const int p = HorizontalPadding;
    MakeWhite(TGui_CreateText(this, "Please click on the image below which best describes your project.", p,
                              VerticalSpacing, nullptr));
    int index = 0;
    for (const Choice& choice : Choices) {
        // A missing picture leaves the button blank but clickable.
        TGui_Button* button = TGui_CreateButton(this, "", p, choice.Y, nullptr);
        button->AutoSize = false;
        button->Width = PictureWidth;
        button->Height = PictureHeight;
        if (KVX_GL_Texture* picture = FindTexture(choice.Picture)) button->SetIcon(picture);
        button->ClickTemplate = std::make_unique<WEMEvent>(choice.Event);
        ChoiceButtons[index++] = button;
        int y = choice.Y;
        bool title = true;
        for (const char* line : choice.Lines) {
            // The text column begins after the left padding, the picture and a second padding.
            TGui_Text* text = TGui_CreateText(this, line, 2 * p + PictureWidth, y, nullptr);
            if (title) MakeWhite(text);
            title = false;
            // The layout must run before Height is read, since that height places the next line.
            text->UpdateLayout();
            y += text->Height;
        }
    }
    Close();
}
