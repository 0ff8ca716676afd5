/*
 * Settles how one chosen file is imported and hands the work over as a posted event, either with a
 * dialog in between (Open, then Accept from the OK button) or without one (ImportAtOnce). The
 * steps share the file only through the I/O manager's CurrentFileName: each works out the kind
 * again from its extension, so the name must stay put while the window is open. Open copies the
 * manager's settings into the controls, UpdateOptions shows those that suit the kind, and Accept
 * copies them back. A morph target is the exception to posting: Accept imports it directly.
 */
#include "engine_gui/dialogs/KVX_ImportWindow.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_UtilityManager.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"

#include <cstdio>

namespace {

// The import events carry no file or options of their own, so CurrentFileName has to be set before
// one of them is posted.
constexpr int32_t ImportFigureEvent = 11005;
constexpr int32_t ImportObjectEvent = 11006;
constexpr int32_t ImportSelectionSetEvent = 11023;
constexpr int32_t ImportMorphSetEvent = 11025;
constexpr int32_t ImportDisplayGroupSetEvent = 11027;
constexpr int32_t AsMorphToggledEvent = 12021;
constexpr int32_t RefreshManagerPanelsEvent = 12022;
constexpr int ImportFieldWidth = 150, ImportFieldLabelWidth = 75, ImportOkWidth = 75;

constexpr const char* ReplaceSelectionSetQuestion =
    "This action will replace your existing selection set.\n\nAre you sure that you would like to replace the "
    "current selection set?";
constexpr const char* ReplaceMorphSetQuestion =
    "This action will replace your existing morph set.\n\nAre you sure that you would like to replace the current "
    "morph set?";

// Unknown also stands for a missing I/O manager in UpdateOptions, so a kind other than Unknown
// there implies that the manager exists.
enum class ImportKind { Unknown, Object, Figure, SelectionSet, MorphSet, DisplayGroupSet };

ImportKind ImportKindOf(const std::string& path)
{
    std::string extension;
    CopyExtension(extension, path);
    // Case is ignored, so "hand.cr2" and "HAND.CR2" both give Figure. An extension outside this
    // list ends as Unknown, for which nothing is posted.
    auto is = [&](const char* name) { return CompareNoCase(extension, name) == 0; };
    if (is("OBJ")) return ImportKind::Object;
    if (is("CR2") || is("CRZ")) return ImportKind::Figure;
    if (is("SelSet")) return ImportKind::SelectionSet;
    if (is("MorSet")) return ImportKind::MorphSet;
    if (is("DisplayGroupSet")) return ImportKind::DisplayGroupSet;
    return ImportKind::Unknown;
}

// Null until the worker managers exist; the callers then give up or, in UpdateOptions, treat the
// kind as Unknown.
KVX_IOManager* ImportFiles()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->IOManager : nullptr;
}

KVX_UtilityManager* ImportUtilities()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->UtilityManager : nullptr;
}

// A replacing set import asks first; merging asks nothing.
bool PostSetImport(bool merge, const char* question, int32_t event)
{
    // Declining returns false before anything is posted, which lets the callers leave their merge
    // setting as it was.
    if (!merge && !WEMSystem().Confirm(false, "%s", question)) return false;
    PostEventID(event);
    return true;
}

} // namespace

KVX_ImportWindow::KVX_ImportWindow(TGui_Node* parent) : KVX_EngineDialog(parent, UIText(203))
{
    Width = 200;
    Height = 230;
    AutoSize = true;
    ColumnLayout = true;
    AsMorphTargetCheck = AddCheck(this, 1211, 1212);
    // Ticking this box changes which other options apply, so it sends an event of its own instead
    // of waiting for OK.
    AsMorphTargetCheck->ChangeTemplate = std::make_unique<WEMEvent>(AsMorphToggledEvent);
    AsMorphTargetCheck->Hide();
    FlipNormalsCheck = AddCheck(this, 1213, 1214);
    FlipUCheck = AddCheck(this, 1411, 1413);
    FlipVCheck = AddCheck(this, 1412, 1413);
    MergeSetCheck = AddCheck(this, "Merge Set", nullptr);
    ScaleObjectCheck = AddCheck(this, 206, 207);
    ScaleField = TGui_CreateEditText(this, UIText(208), TGuiEditFloat);
    ScaleField->SetDescription("%s", UIText(209));
    ScaleField->AutoSize = false;
    ScaleField->Width = ImportFieldWidth;
    ScaleField->LabelWidth = ImportFieldLabelWidth;
    CenterCheck = AddCheck(this, 210, 211);
    InternalNameCheck = AddCheck(this, 1696, 1697);
    WeldCheck = AddCheck(this, 83, 212);
    WeldCheck->Hide();
    PrecisionGauge = new TGui_TextAndGauge(this);
    PrecisionGauge->SetText(UIText(85), false);
    PrecisionGauge->SetDescription("%s", UIText(86));
    PrecisionGauge->AutoSize = false;
    PrecisionGauge->Width = ImportFieldWidth;
    PrecisionGauge->LabelWidth = ImportFieldLabelWidth;
    PrecisionGauge->Gauge->Minimum = 0.0f;
    PrecisionGauge->Gauge->Maximum = 10.0f;
    // Only a starting value: Open replaces it with the utility manager's WeldThreshold when there
    // is such a manager.
    PrecisionGauge->Gauge->SetValue(8.0f, false);
    PrecisionGauge->Hide();
    Separator1 = TGui_CreateSeparator(this, nullptr, 0, 0);
    ImportMorphsCheck = AddCheck(this, 1169, 1170);
    ImportTexturesCheck = AddCheck(this, 1225, 1226);
    Separator2 = TGui_CreateSeparator(this, nullptr, 0, 0);
    OkButton = AddButton(this, UIText(180), 0, 0, ImportOkWidth, &KVX_ImportWindow::OnOK);
    // The window starts closed; Open fills the controls before showing it.
    Close();
}

bool KVX_ImportWindow::ImportAtOnce(const std::string& path)
{
    KVX_IOManager* files = ImportFiles();
    // The kind is taken from CurrentFileName below and not from path, since the user may have
    // picked another file in the dialog.
    if (!files || !files->ChooseObjectFileToImport(path)) return false;
    switch (ImportKindOf(files->CurrentFileName)) {
    case ImportKind::Object: PostEventID(ImportObjectEvent); return true;
    case ImportKind::Figure: PostEventID(ImportFigureEvent); return true;
    case ImportKind::SelectionSet:
        // With no window there is no Merge Set box, so the manager's stored merge flag decides
        // whether the question is asked.
        return PostSetImport(files->MergeSelectionSet, ReplaceSelectionSetQuestion, ImportSelectionSetEvent);
    case ImportKind::MorphSet: return PostSetImport(files->MergeMorphSet, ReplaceMorphSetQuestion, ImportMorphSetEvent);
    case ImportKind::DisplayGroupSet: PostEventID(ImportDisplayGroupSetEvent); return true;
    case ImportKind::Unknown: break;
    }
    return false;
}

bool KVX_ImportWindow::Open(const std::string& path)
{
    KVX_IOManager* files = ImportFiles();
    if (!files || EmbeddedInShell) return false;
    // Cleared before the choice, so a name left from an earlier import is not mistaken for the new
    // one.
    files->CurrentFileName.clear();
    if (!files->ChooseObjectFileToImport(path)) return false;

    FlipNormalsCheck->Down = files->FlipNormalsOnImport;
    FlipUCheck->Down = files->FlipUVsHorizontallyOnImport;
    FlipVCheck->Down = files->FlipUVsVerticallyOnImport;
    ScaleObjectCheck->Down = files->ScaleOnImport;
    CenterCheck->Down = files->CenterOnImport;
    InternalNameCheck->Down = files->UseInternalNameforGroups;
    WeldCheck->Down = files->WeldOnImport;
    if (KVX_UtilityManager* utilities = ImportUtilities())
        PrecisionGauge->Gauge->SetValue(utilities->WeldThreshold, false);
    char scale[64];
    // The manager holds a factor, the field a percentage: a ScaleFactor of 0.5 is shown as "50".
    // Accept divides by 100 again.
    std::snprintf(scale, sizeof scale, "%g", double(files->ScaleFactor) * 100.0);
    ScaleField->Field->SetValueAndText(files->ScaleFactor * 100.0f, scale, false);
    ImportMorphsCheck->Down = files->ImportMorphs;
    ImportTexturesCheck->Down = files->ImportMaps;

    const ImportKind kind = ImportKindOf(files->CurrentFileName);
    // UpdateOptions does not hide this box for the other kinds, so it is done here, once per file.
    if (kind == ImportKind::Object) AsMorphTargetCheck->Show();
    else AsMorphTargetCheck->Hide();
    // Leaves before UpdateOptions and OpenWindow because this kind has no options to offer; true
    // here means posted, not opened.
    if (kind == ImportKind::DisplayGroupSet) {
        PostEventID(ImportDisplayGroupSetEvent);
        return true;
    }
    UpdateOptions();
    return OpenWindow();
}

void KVX_ImportWindow::UpdateOptions()
{
    TGui_Node* options[] = {MergeSetCheck,     ScaleObjectCheck,    InternalNameCheck, FlipNormalsCheck, FlipUCheck,
                            FlipVCheck,        ScaleField,          CenterCheck,       WeldCheck,        PrecisionGauge,
                            ImportMorphsCheck, ImportTexturesCheck, Separator1};
    // Every option starts hidden and enabled, so nothing shown for the previous file remains, and
    // controls greyed by the morph target box come back when it is unticked.
    for (TGui_Node* node : options) {
        node->Hide();
        node->Enable();
    }
    KVX_IOManager* files = ImportFiles();
    const ImportKind kind = files ? ImportKindOf(files->CurrentFileName) : ImportKind::Unknown;
    auto show = [](std::initializer_list<TGui_Node*> nodes) {
        for (TGui_Node* node : nodes) node->Show();
    };
    switch (kind) {
    case ImportKind::Object:
        SetText(UIText(203), false);
        SetDescription("%s", "");
        show({ScaleObjectCheck, InternalNameCheck, FlipNormalsCheck, FlipUCheck, FlipVCheck, ScaleField, CenterCheck,
              WeldCheck, PrecisionGauge, ImportTexturesCheck, AsMorphTargetCheck});
        // The box's state is read again on each run. The greyed controls keep their values, but
        // Accept takes the morph path before it would store the flip, scale and centre settings.
        if (AsMorphTargetCheck->Down)
            for (TGui_Node* node :
                 {static_cast<TGui_Node*>(ScaleObjectCheck), static_cast<TGui_Node*>(FlipNormalsCheck),
                  static_cast<TGui_Node*>(FlipUCheck), static_cast<TGui_Node*>(FlipVCheck),
                  static_cast<TGui_Node*>(ScaleField), static_cast<TGui_Node*>(CenterCheck),
                  static_cast<TGui_Node*>(WeldCheck), static_cast<TGui_Node*>(PrecisionGauge),
                  static_cast<TGui_Node*>(ImportTexturesCheck)})
                node->Disable();
        break;
    case ImportKind::Figure:
        SetText(UIText(348), false);
        SetDescription("%s", UIText(349));
        show({WeldCheck, PrecisionGauge, ImportMorphsCheck, ImportTexturesCheck});
        break;
    case ImportKind::SelectionSet:
    case ImportKind::MorphSet:
        SetText("Import Selectin Set", false);
        SetDescription("%s", "");
        // One box serves both set kinds, so it is loaded from the flag of the kind at hand. files
        // cannot be null here, because without a manager the kind is Unknown.
        MergeSetCheck->Down = kind == ImportKind::SelectionSet ? files->MergeSelectionSet : files->MergeMorphSet;
        show({MergeSetCheck});
        break;
    case ImportKind::DisplayGroupSet:
        SetText("Import Layer Set", false);
        SetDescription("%s", "");
        break;
    case ImportKind::Unknown: break;
    }
    UpdateLayout();
}

void KVX_ImportWindow::UpdateLayout()
{
    char text[32];
    // The gauge's text is renewed on each layout, before the base class arranges the controls: a
    // value of 8 reads "8.00".
    std::snprintf(text, sizeof text, "%.2f", double(PrecisionGauge->Gauge->Value));
    PrecisionGauge->Gauge->SetText(text, false);
    KVX_EngineDialog::UpdateLayout();
}

bool KVX_ImportWindow::Accept()
{
    KVX_IOManager* files = ImportFiles();
    if (!files) return false;
    // Weld, threshold and texture settings are stored for every kind, before any question is
    // asked, so they stay changed even if a set import is then declined.
    files->WeldOnImport = WeldCheck->Down;
    if (KVX_UtilityManager* utilities = ImportUtilities()) utilities->WeldThreshold = PrecisionGauge->Gauge->Value;
    files->ImportMaps = ImportTexturesCheck->Down;
    // Closed before the question and the import, so a declined question does not bring the options
    // back; the controls are still read below.
    Close();
    switch (ImportKindOf(files->CurrentFileName)) {
    case ImportKind::Object: {
        // The morph is made during this call, so its result can be returned. The panels are told
        // to refresh whether or not it succeeded.
        if (AsMorphTargetCheck->Visible && AsMorphTargetCheck->Down) {
            const bool imported = files->ImportOBJAsMorph(files->CurrentFileName) != nullptr;
            PostEventID(RefreshManagerPanelsEvent);
            return imported;
        }
        files->FlipNormalsOnImport = FlipNormalsCheck->Down;
        files->FlipUVsHorizontallyOnImport = FlipUCheck->Down;
        files->FlipUVsVerticallyOnImport = FlipVCheck->Down;
        files->ScaleOnImport = ScaleObjectCheck->Down;
        files->UseInternalNameforGroups = InternalNameCheck->Down;
        // The typed text, confirmed by Enter or not.
        float percent = ScaleField->Field->Value;
        // Starts from the field's last value and reads the text over it: "250" gives 250 percent,
        // stored as a ScaleFactor of 2.5.
        ParseLeadingNumber(percent, ScaleField->Field->GetText());
        files->ScaleFactor = percent / 100.0f;
        files->CenterOnImport = CenterCheck->Down;
        PostEventID(ImportObjectEvent);
        return true;
    }
    case ImportKind::Figure:
        // Stored for figures alone; an object import leaves the manager's ImportMorphs untouched.
        files->ImportMorphs = ImportMorphsCheck->Down;
        PostEventID(ImportFigureEvent);
        return true;
    case ImportKind::SelectionSet:
        // The box decides whether to ask, and the manager's flag changes only after the import was
        // posted, so a refusal keeps the earlier merge choice.
        if (!PostSetImport(MergeSetCheck->Down, ReplaceSelectionSetQuestion, ImportSelectionSetEvent)) return false;
        files->MergeSelectionSet = MergeSetCheck->Down;
        return true;
    case ImportKind::MorphSet:
        if (!PostSetImport(MergeSetCheck->Down, ReplaceMorphSetQuestion, ImportMorphSetEvent)) return false;
        files->MergeMorphSet = MergeSetCheck->Down;
        return true;
    case ImportKind::DisplayGroupSet: PostEventID(ImportDisplayGroupSetEvent); return true;
    case ImportKind::Unknown: break;
    }
    return false;
}

bool KVX_ImportWindow::OnOK(WEMEvent* event)
{
    // The result of Accept is dropped: the click counts as handled even when nothing was imported.
    if (KVX_ImportWindow* window = Resolve<KVX_ImportWindow>(event)) window->Accept();
    return true;
}
