// Map of this file:
//   controls
//   format list and options
//   the export sequence
#include "engine_gui/dialogs/KVX_ExportWindow.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_IOManager.h"
#include "io/KVX_SculptedPrims.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_ListBox.h"

#include <cctype>
#include <cmath>
#include <deque>

namespace {

// The list rows and the wizard button send these numbers as click events. This dialog doesn't
// handle them itself, so a changed number must be changed at the handler too.
constexpr int32_t FormatClickedEvent = 12020;
constexpr int32_t OpenWizardEvent = 12025;
constexpr int FormatListWidth = 200, ExportControlWidth = 210, ExportOkWidth = 75;
constexpr int OnlyFigureObjectsTextID = 405;
constexpr int AutoRigTextID = 581, NewOBJTextID = 583;
constexpr int AutoRigWithoutNewOBJTextID = 1162, NoDeformationTextID = 1163, BakedTextID = 1164;
// Practically zero: a strength or offset counts as soon as its size is above this, so 0.0001 and
// -0.0001 count and 0 does not.
constexpr float NoDeformation = 1e-30f;

KVX_IOManager* ExportFiles()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->IOManager : nullptr;
}

KVX_ObjectManager* ExportObjects()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ObjectManager : nullptr;
}

KVX_Object* ExportObject()
{
    KVX_ObjectManager* objects = ExportObjects();
    return objects ? objects->GetCurrentObject() : nullptr;
}

KVX_Mesh* ExportMesh()
{
    KVX_ObjectManager* objects = ExportObjects();
    return objects ? objects->GetCurrentMesh() : nullptr;
}

const ImportExportInfo* ListedFormat(const KVX_IOManager& files, int index)
{
    // A list with nothing selected gives -1, which returns null here, as does an index past the
    // end. The stored entry can be null as well, so callers test the result.
    if (index < 0 || size_t(index) >= files.ExportFormats.Count()) return nullptr;
    return files.ExportFormats[size_t(index)];
}

bool IsFormat(const ImportExportInfo& format, const char* shortName)
{
    // Ignores case but compares the whole name, so a format such as "MOR (PZ2)" has to be spelled
    // with its suffix.
    return CompareNoCase(format.ShortName, shortName) == 0;
}

TGui_EditText* AddExportField(TGui_Node* parent, const char* label)
{
    TGui_EditText* field = TGui_CreateEditText(parent, label, TGuiEditText);
    field->AutoSize = false;
    field->Width = ExportControlWidth;
    return field;
}

// Whether a morph of the mesh is dialled in, and whether any moves a vertex.
void ScanMorphs(KVX_Mesh& mesh, bool& strength, bool& deltas)
{
    // The two flags are gathered separately over all morphs: one morph may set strength and
    // another deltas.
    strength = deltas = false;
    std::deque<KVX_Morph*> morphs;
    mesh.CollectMorphs(morphs);
    for (KVX_Morph* morph : morphs) {
        if (std::fabs(morph->Strength) > NoDeformation) strength = true;
        // Each Begin needs its End. The delta loop has no return inside it, so the End below is
        // always reached.
        mesh.BeginUsingMorph(morph);
        int index = 0;
        float* xyz = nullptr;
        // Stops at the first vertex that moves. Once deltas is true, the remaining morphs are
        // still visited for their strength, but their offsets are no longer compared.
        for (bool more = morph->GetFirstDelta(index, xyz); more && !deltas; more = morph->GetNextDelta(index, xyz))
            if (std::fabs(xyz[0]) > NoDeformation || std::fabs(xyz[1]) > NoDeformation ||
                std::fabs(xyz[2]) > NoDeformation)
                deltas = true;
        mesh.EndUsingMorph(morph);
    }
}

int SelectedObjectCount()
{
    KVX_ObjectManager* objects = ExportObjects();
    // Without an object manager the count is 0, and Accept then treats an OBJ export as that of a
    // single object.
    if (!objects) return 0;
    std::deque<KVX_Object*> all;
    int count = 0;
    for (KVX_Object* object : objects->GetObjects(all, 0)) count += object->IsSelected() ? 1 : 0;
    return count;
}

} // namespace

// ==== controls ====

KVX_ExportWindow::KVX_ExportWindow(TGui_Node* parent) : KVX_EngineDialog(parent, UIText(5))
{
    Width = 200;
    Height = 180;
    AutoSize = true;
    // The controls below are created at 0, 0 and leave their placing to the column layout, so the
    // order of creation matters.
    ColumnLayout = true;
    TGui_CreateText(this, UIText(632), 0, 0, nullptr);
    FormatList = new TGui_ListBox(this);
    FormatList->AutoSize = false;
    FormatList->Width = FormatListWidth;
    // Rows are added only here. If there is no file manager yet, the list stays empty and
    // UpdateOptions selects nothing.
    if (KVX_IOManager* files = ExportFiles()) {
        int index = 0;
        for (const ImportExportInfo* format : files->ExportFormats) {
            // A null format still gets a row, with an empty name. Skipping it would shift the
            // later rows against ExportFormats, and the row number is used as the index into that
            // list.
            TGui_ListItem* item = FormatList->AddItem(format ? format->LongName.c_str() : "", 0);
            item->Index = index++;
            item->ClickTemplate = std::make_unique<WEMEvent>(FormatClickedEvent);
        }
    }
    FormatList->UpdateLayout();
    // Sums the laid-out rows so that the list fits them all, which is why UpdateLayout runs first.
    // Two rows 16 high with a spacing of 2 give 5 + 18 + 18 = 41.
    int height = 5;
    for (TGui_Node* item = FormatList->FirstChild; item; item = item->NextSibling)
        height += item->Height + FormatList->VerticalSpacing;
    FormatList->Height = height;
    TGui_CreateSeparator(this, nullptr, 0, 0);
    WizardButton = TGui_CreateButton(this, "CR2 Export Wizard", 0, 0, nullptr);
    WizardButton->AutoSize = false;
    WizardButton->Width = ExportControlWidth;
    WizardButton->ClickTemplate = std::make_unique<WEMEvent>(OpenWizardEvent);
    MorphNameField = AddExportField(this, "Name");
    MorphNameField->Label->SetDescription(
        "%s", "This is the current morph, and it will be injected into the specified MOR injection channel.");
    MorphNameField->Field->ReadOnly = true;
    MorphNameField->Disable();
    ChannelField = AddExportField(this, "Channel");
    // Set once here and not reset by Open, so a channel the user types is still there at the next
    // opening.
    ChannelField->Field->SetText("PBMCC_01");
    VerticesOnlyCheck = AddCheck(this, 191, 192);
    ExportGroupsCheck = AddCheck(this, 193, 194);
    SeparateFilesCheck = AddCheck(this, 195, 196);
    InternalNameCheck = AddCheck(this, 1696, 1697);
    ChangedGroupsCheck = AddCheck(this, 197, 198);
    SeparatorA = TGui_CreateSeparator(this, nullptr, 0, 0);
    AutoRigCheck = AddCheck(this, AutoRigTextID, 582);
    NewOBJCheck = AddCheck(this, NewOBJTextID, 584);
    SeparatorB = TGui_CreateSeparator(this, nullptr, 0, 0);
    FullBodyCheck = AddCheck(this, "Setup Full Body Morphs", nullptr);
    ExportMorphsCheck = AddCheck(this, 640, 641);
    TGui_CreateSeparator(this, nullptr, 0, 0);
    OkButton = AddButton(this, UIText(180), 0, 0, ExportOkWidth, &KVX_ExportWindow::OnOK);
    Close();
}

bool KVX_ExportWindow::Open()
{
    KVX_IOManager* files = ExportFiles();
    // The shell is tested here as well as in OpenWindow, so that a refused opening leaves the
    // controls untouched. An export also needs a current object.
    if (!files || !ExportObject() || EmbeddedInShell) return false;
    // The boxes are reloaded from the file manager at each opening, so ticks that were changed but
    // not accepted are lost.
    VerticesOnlyCheck->Down = files->ExportVerticesOnly;
    ExportGroupsCheck->Down = files->ExportGroups;
    SeparateFilesCheck->Down = files->ExportGroupsAsSeparateFiles;
    InternalNameCheck->Down = files->UseInternalNameforGroups;
    ChangedGroupsCheck->Down = files->ExportChangedGroups;
    ExportMorphsCheck->Down = files->ExportMorphs;
    FullBodyCheck->Down = files->CR2SetupFullBodyMorphs;
    AutoRigCheck->Down = files->CR2AutoRig;
    NewOBJCheck->Down = files->CR2SaveNewOBJ;
    KVX_Mesh* mesh = ExportMesh();
    KVX_Morph* morph = mesh ? mesh->GetCurrentMorph() : nullptr;
    MorphNameField->Field->SetText(morph ? morph->GetName() : "<no current morph>");
    ChannelField->SetEnabled(morph != nullptr);
    // Runs before OpenWindow so that the window is laid out with the controls of the current
    // format.
    UpdateOptions();
    return OpenWindow();
}

// ==== format list and options ====

bool KVX_ExportWindow::SelectFormat(const char* shortName)
{
    KVX_IOManager* files = ExportFiles();
    // Asks only the file manager; the list in the window follows when UpdateOptions next reads the
    // format cursor.
    return files && files->SelectExportFormat(shortName);
}

void KVX_ExportWindow::OnFormatClicked()
{
    KVX_IOManager* files = ExportFiles();
    if (!files || FormatList->SelectedIndex < 0) return;
    // The cursor has to move first, because UpdateOptions selects the list row from it. Otherwise
    // the click would jump back to the previous format.
    SetFormatCursor(files->ExportFormats, FormatList->SelectedIndex);
    UpdateOptions();
}

void KVX_ExportWindow::UpdateOptions()
{
    // These five start hidden on each pass, and the branches below show those the chosen format
    // needs. The casts give the list one element type, without which it would not compile.
    for (TGui_Node* node : {static_cast<TGui_Node*>(ChannelField), static_cast<TGui_Node*>(AutoRigCheck),
                            static_cast<TGui_Node*>(NewOBJCheck), static_cast<TGui_Node*>(SeparatorB),
                            static_cast<TGui_Node*>(MorphNameField)})
        node->Hide();

    KVX_Object* object = ExportObject();
    std::string name = object ? object->GetName() : "";
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for accented letters.
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The ending may stand anywhere in the name and in either case: "Body.cr2" counts as a figure,
    // "Head.obj" doesn't, and neither does having no object.
    const bool figure = object && (name.find(".CR2") != std::string::npos || name.find(".CRZ") != std::string::npos);
    for (TGui_Node* item = FormatList->FirstChild; item; item = item->NextSibling) {
        const std::string text = item->GetName();
        if (text.find("CR2") == std::string::npos && text.find("MOR") == std::string::npos) continue;
        item->SetEnabled(figure);
        // Both branches set the description, since the rows outlive this call and would otherwise
        // keep the text from the previous object.
        if (figure) item->SetDescription("%s", text.c_str());
        else item->SetDescription("%s", UIText(OnlyFigureObjectsTextID));
    }

    KVX_IOManager* files = ExportFiles();
    const int count = FormatList->GetItemCount();
    std::ptrdiff_t current = files ? files->ExportFormats.CursorIndex : -1;
    // A cursor outside the list falls back to the first row, for example 7 with five rows gives 0.
    // An empty list gets -1 below, and then no format is found.
    if (current < 0 || current >= count) current = 0;
    FormatList->SetSelection(count > 0 ? int(current) : -1);
    const ImportExportInfo* format = files ? ListedFormat(*files, FormatList->SelectedIndex) : nullptr;
    if (format) {
        TGui_Node* objGroup[] = {VerticesOnlyCheck, ExportGroupsCheck,  SeparateFilesCheck,
                                 InternalNameCheck, ChangedGroupsCheck, SeparatorA};
        TGui_Node* figureGroup[] = {FullBodyCheck, ExportMorphsCheck, WizardButton};
        auto showAll = [](auto& nodes, bool shown) {
            for (TGui_Node* node : nodes) shown ? node->Show() : node->Hide();
        };
        // Each group is either shown or hidden on every pass, so nothing is left over from the
        // format chosen before.
        showAll(objGroup, IsFormat(*format, "OBJ"));
        showAll(figureGroup, IsFormat(*format, "CR2"));
        // Enabled first because only the MOR case below may disable it. Without this, going from
        // MOR to another format would leave the button disabled.
        OkButton->Enable();
        if (IsFormat(*format, "CR2"))
            for (TGui_Node* node : {static_cast<TGui_Node*>(AutoRigCheck), static_cast<TGui_Node*>(NewOBJCheck),
                                    static_cast<TGui_Node*>(SeparatorB)})
                node->Show();
        if (IsFormat(*format, "MOR (PZ2)")) {
            ChannelField->Show();
            MorphNameField->Show();
            KVX_Mesh* mesh = ExportMesh();
            OkButton->SetEnabled(mesh && mesh->GetCurrentMorph());
        }
    }
    // Comes last, after the set of visible controls is settled.
    UpdateLayout();
}

// ==== the export sequence ====

bool KVX_ExportWindow::Accept()
{
    KVX_IOManager* files = ExportFiles();
    KVX_Application* app = GetApplication();
    const ImportExportInfo* format = files ? ListedFormat(*files, FormatList->SelectedIndex) : nullptr;
    if (!format || !app) return false;
    // "MOR (PZ2)" and "MAT (PZ2)" both give the extension PZ2; the other formats use their short
    // name, so OBJ stays OBJ.
    const std::string extension =
        format->ShortName.find("(PZ2)") != std::string::npos ? std::string("PZ2") : format->ShortName;
    // Cleared before anything can return, so a cancelled export doesn't leave the previous path
    // behind.
    files->CurrentFileName.clear();
    const std::string title = FillTextSlot(631, format->ShortName);
    KVX_Object* object = ExportObject();
    std::string defaultName = object ? object->GetName() : "";
    RemoveExtension(defaultName);

    // Maps need no path from here: the event is posted and the window closes before any file
    // dialog.
    if (IsFormat(*format, "Maps")) {
        PostEventID(11020);
        Close();
        return true;
    }
    TWEMSystem& system = WEMSystem();
    if (IsFormat(*format, "CR2")) {
        // Stored before the questions below. When the user declines one, the function returns
        // false with the window still open and these three settings already changed.
        files->CR2AutoRig = AutoRigCheck->Down;
        files->CR2SaveNewOBJ = NewOBJCheck->Down;
        files->CR2SetupFullBodyMorphs = FullBodyCheck->Down;
        const std::string autoRig = UIText(AutoRigTextID), newOBJ = UIText(NewOBJTextID);
        const std::string withoutNewOBJ = FillTextSlot(
            AutoRigWithoutNewOBJTextID, FillTextSlots(AutoRigWithoutNewOBJTextID, autoRig, newOBJ), newOBJ);
        // The conditions are tested left to right, so the question appears only with rigging on
        // and the new OBJ off.
        if (files->CR2AutoRig && !files->CR2SaveNewOBJ && !system.Confirm(true, "%s", withoutNewOBJ.c_str()))
            return false;
        if (KVX_Mesh* mesh = ExportMesh()) {
            bool strength = false, deltas = false;
            ScanMorphs(*mesh, strength, deltas);
            // Splits the two questions that follow: a new OBJ is queried only when the mesh is
            // deformed, auto-rigging only when it is not. With rigging on, the new OBJ off and no
            // deformation, the user answers this second question after the one above.
            const bool deformed = strength && deltas;
            if (files->CR2SaveNewOBJ && deformed && !system.Confirm(true, "%s", UIText(BakedTextID))) return false;
            if (files->CR2AutoRig && !deformed &&
                !system.Confirm(true, "%s", FillTextSlot(NoDeformationTextID, autoRig).c_str()))
                return false;
        }
    }

    std::string path;
    // These exports skip the save dialog and carry a marker instead of a path. For OBJ that takes
    // at least two selected objects; with one, the user picks a file as usual.
    if ((IsFormat(*format, "OBJ") && SelectedObjectCount() >= 2) || IsFormat(*format, "Sculpted Prim")) {
        path = "<MULTIPLE>";
    } else if (!system.SaveFileDialog(path, app->ExportPath, title.c_str(), extension.c_str(), defaultName.c_str(),
                                      true)) {
        return false;
    }
    // Stored only once a path is settled, and before the event that starts the export is posted.
    files->CurrentFileName = path;
    // These three are copied for whatever format is chosen, while the four OBJ settings below are
    // copied in the OBJ branch only.
    files->ExportMorphs = ExportMorphsCheck->Down;
    files->UseInternalNameforGroups = InternalNameCheck->Down;
    files->CR2SetupFullBodyMorphs = FullBodyCheck->Down;
    Close();

    if (IsFormat(*format, "OBJ")) {
        files->ExportVerticesOnly = VerticesOnlyCheck->Down;
        files->ExportGroups = ExportGroupsCheck->Down;
        files->ExportGroupsAsSeparateFiles = SeparateFilesCheck->Down;
        files->ExportChangedGroups = ChangedGroupsCheck->Down;
        PostEventID(11021);
    } else if (IsFormat(*format, "Sculpted Prim")) {
        // This export is posted as a function to run, with no event number and a target of 0.
        PostEvent(std::make_unique<WEMEvent>(&ExportSculptedPrims, 0, 0));
    } else if (IsFormat(*format, "CR2")) {
        PostEventID(11030);
    } else if (IsFormat(*format, "SelSet")) {
        PostEventID(11022);
    } else if (IsFormat(*format, "MorSet")) {
        PostEventID(11024);
    } else if (IsFormat(*format, "DisplayGroupSet")) {
        PostEventID(11026);
    } else if (IsFormat(*format, "MOR (PZ2)")) {
        KVX_Mesh* mesh = ExportMesh();
        // The morph is tested again here, since the OK button's state dates from the last
        // UpdateOptions. Without one, nothing is posted, though the window has closed and the
        // result is still true.
        if (mesh && mesh->GetCurrentMorph()) {
            files->ExportMorphChannelName = ChannelField->Field->GetText();
            PostEventID(11028);
        }
    } else if (IsFormat(*format, "MAT (PZ2)")) {
        PostEventID(11029);
    }
    // True means that the dialog was accepted and closed, not that an export has finished; the
    // work is left to the posted event.
    return true;
}

bool KVX_ExportWindow::OnOK(WEMEvent* event)
{
    // The click counts as handled whether the window is gone or Accept refuses, so Accept's result
    // is not passed on.
    if (KVX_ExportWindow* window = Resolve<KVX_ExportWindow>(event)) window->Accept();
    return true;
}
