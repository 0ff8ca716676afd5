#pragma once
// The base of every interactive tool. The viewport panel turns pointer input into viewport
// coordinates (x and y in -1..1, y up) and calls the current tool's operations; the tool
// manager owns every tool and says which one is current.
//
// Map of the class (the virtual operations are declared in their slot order):
//   fields and flags            what a tool keeps; the behaviour flag bits
//   pointer handling            KVX_Tool.cpp: press, drag, release, adjustment drags,
//                               direction constraints, pressure-scaled values, strokes
//   options                     KVX_ToolOptions.cpp: builders, lookups, rebuilding
//   overlays and drag maths     KVX_ToolOverlays.cpp: cursor, markers, outline, angles
//
// Map of this file:
//   behaviour flags
//   virtual operations, in slot order
//   non-virtual operations
//   options
//   drag maths
//   fields, in declaration order
//   process-wide state of the pointer handling
#include "foundation/KVX_Thingy.h"
#include "foundation/PrintfFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVX_GL_Texture;
class KVX_Mesh;
class KVX_Parameter;
class KVX_ToolList;
class KVX_Viewport;
class TWEMImageMap;
class WEMEvent;
struct KVX_SharedBrushValues;
struct TWEMMatrix4;

using WEMEventHandler = bool (*)(WEMEvent*); // as foundation/WEMEvent.h has it

struct KVX_ToolPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// A button of a button row: a null handler leaves the button out (the first is always made).
struct KVX_ButtonSpec {
    const char* Name = nullptr;
    const char* Help = nullptr;
    WEMEventHandler Handler = nullptr;
    int32_t Value = 0;
};

// A box of a check-box group: a null value leaves the box out (the first is always made).
struct KVX_CheckBoxSpec {
    const char* Name = nullptr;
    const char* Help = nullptr;
    unsigned char* Value = nullptr;
};

class KVX_Tool : public virtual KVX_Thingy {
public:
    // ==== behaviour flags (BehaviourFlags) ====
    static constexpr uint32_t PaintingAllowed = 0x1;           // IsPaintingEnabled of the current tool
    static constexpr uint32_t HonoursAngleFade = 0x2;
    static constexpr uint32_t MirrorPaintingAllowed = 0x4;     // mirror copies of presses and drags
    static constexpr uint32_t OffersExtraSoft = 0x8;
    static constexpr uint32_t SymmetryAware = 0x10;            // symmetry applies only for such tools
    static constexpr uint32_t TakesViewportInput = 0x200;      // without it the panel ignores the pointer
    static constexpr uint32_t UsesCullingSettings = 0x400;
    static constexpr uint32_t DragsOutsidePanel = 0x800;       // drags go on outside the panel
    static constexpr uint32_t NeedsCurrentObject = 0x1000;     // presses need a current object
    static constexpr uint32_t RefusesMirrorPainting = 0x20000; // no mirror copies although 0x4
    static constexpr uint32_t OffersAxisLocks = 0x100000;      // the Lock X, Y, Z group
    static constexpr uint32_t HoldsCamerasDuringStroke = 0x800000;
    static constexpr uint32_t DeformerSwitch = 0x1000000;
    // 0x1, 0x8, 0x200, 0x1000 and 0x800000 of the bits above (the others have no effect).
    static constexpr uint32_t DefaultBehaviourFlags = 0xFF887229u;

    // Limits of the texts a tool formats.
    static constexpr size_t MaxStatusLength = 999;

    KVX_Tool();
    // Deletes every option.
    ~KVX_Tool() override;

    // ==== virtual operations, in slot order ====

    // The brush-value adjustment drag of a press or drag; true when it took the event.
    virtual bool AdjustBrushSetting(KVX_Mesh* mesh, KVX_Viewport* viewport);
    virtual bool ShowsBrushOptions() const { return false; }
    virtual bool SupportsSnapToClosestVertex() const { return false; }
    // Applies the Direction toggles to a drag point, which then becomes LastPoint.
    virtual void ConstrainPoint(float* x, float* y);
    virtual unsigned char* GetHorizontalPtr() { return &Horizontal; }
    virtual unsigned char* GetVerticalPtr() { return &Vertical; }
    virtual unsigned char* GetDepthPtr() { return &Depth; }
    virtual bool IsHorizontal() const { return Horizontal != 0; }
    virtual bool IsVertical() const { return Vertical != 0; }
    virtual bool IsDepth() const { return Depth != 0; }
    virtual void SetHorizontal(unsigned char on) { Horizontal = on; }
    virtual void SetVertical(unsigned char on) { Vertical = on; }
    virtual void SetDepth(unsigned char on) { Depth = on; }
    virtual bool UsesBrushV4Stroke() const { return false; }
    virtual bool LimitedToSelection() const { return false; }
    virtual bool DirectionsExclusive() const { return false; }
    virtual bool DepthExcludesOthers() const { return true; }
    virtual bool HasDepthDirection() const { return true; }
    virtual bool DepthFromHorizontalMotion() const { return true; }
    virtual bool DirectionOptionsEnabled() const { return false; }
    virtual bool ShowsDirectionOptions() const { return false; }
    virtual bool ConstrainsToDirections() const { return true; }
    virtual bool IsSelectionTool() const { return false; }
    // A deformer: while it drags, renders compile no display lists.
    virtual bool IsDeformer() const { return false; }
    virtual bool AllowsCullingNone() const { return false; }
    virtual bool AllowsCullingBackface() const { return false; }
    virtual bool AllowsSmartCulling() const { return false; }
    virtual bool AllowsCullingPerVertex() const { return false; }
    virtual const char* GetDepthLabel() const;
    virtual const char* GetDepthHelp() const;
    virtual bool UsesMotionScale() const { return false; }
    // value x MotionFactor for a fine drag of a tool that scales motion, else value.
    virtual float ScaleMotion(float value) const;
    virtual bool UsesCulling() const { return false; }
    // The culling method (0-4) the tool works with; 0 for tools that do not cull.
    virtual int32_t GetCullingMethod() const { return 0; }
    // Called by the option panels after a change of the value at address.
    virtual void OnValueChanged(void* address);
    virtual void OnParameterChanged(KVX_Parameter* parameter);
    // The tool class's own options.
    virtual void CreateParameters() {}
    virtual void AddDirectionParameters();
    virtual void AddCommonParameters();
    virtual void RebuildParameters();
    virtual bool WorksInMapView() const { return false; }
    // Told by the viewport manager when the current viewport changes; either may be null.
    virtual void OnViewportChanged(KVX_Viewport* oldViewport, KVX_Viewport* newViewport);
    virtual bool IsParameterDisabled(const KVX_Parameter* parameter);
    virtual bool HasSizeParameter() { return FindParameterByValuePtr(GetSizePtr()) != nullptr; }
    virtual bool HasHardnessParameter() { return FindParameterByValuePtr(GetHardnessPtr()) != nullptr; }
    virtual bool HasDensityParameter() { return FindParameterByValuePtr(GetDensityPtr()) != nullptr; }
    virtual bool HasStrengthParameter() { return FindParameterByValuePtr(GetStrengthPtr()) != nullptr; }
    virtual KVX_Parameter* GetStrengthParameter() { return FindParameterByValuePtr(GetStrengthPtr()); }
    virtual KVX_Parameter* GetSizeParameter() { return FindParameterByValuePtr(GetSizePtr()); }
    virtual KVX_Parameter* GetHardnessParameter() { return FindParameterByValuePtr(GetHardnessPtr()); }
    virtual KVX_Parameter* GetSpacingParameter() { return FindParameterByValuePtr(GetSpacingPtr()); }
    virtual KVX_Parameter* GetDensityParameter() { return FindParameterByValuePtr(GetDensityPtr()); }
    // The first option bound to address; null when none.
    virtual KVX_Parameter* FindParameterByValuePtr(const void* address) const;
    // The first option named exactly so (byte for byte); null when none. For hotkeys.
    virtual KVX_Parameter* FindParameterByName(const std::string& name) const;
    // button 0 left; state 0 pressed, 1 released. True when the event was taken.
    virtual bool OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x, float y);
    virtual bool OnDoubleClick(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y);
    virtual bool OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y);
    // Drawing into the current tool draw list (KVX_ToolDrawList); nothing without one.
    virtual void DrawDirectionDrag(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y);
    virtual void DrawZoomIndicator(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y);
    virtual void DrawHorizontalDrag(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y);
    virtual void DrawStartMarker(KVX_Mesh* mesh, KVX_Viewport* viewport);
    virtual void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y);
    // The tip outline at (x, y), or the tip picture during an adjustment drag.
    virtual void DrawBrushShape(KVX_Viewport* viewport, float x, float y, const TWEMMatrix4* matrix = nullptr);
    // A horizontal drag x to an angle in radians and, when asked, its rotation about z.
    virtual void DragToAngle(KVX_Viewport* viewport, float x, float* angle, TWEMMatrix4* matrix = nullptr);
    // Called by the tool manager's periodic update for the current tool.
    virtual bool OnIdle(KVX_Mesh*, KVX_Viewport*) { return true; }
    // The family's brush values (ToolBrushValues here; families override all eighteen).
    virtual float GetSize() const;
    virtual float GetAuxValue() const;
    virtual float GetHardness() const;
    virtual float GetStrength() const;
    virtual float GetSpacing() const;
    virtual float GetDensity() const;
    virtual float* GetSizePtr();
    virtual float* GetAuxValuePtr();
    virtual float* GetHardnessPtr();
    virtual float* GetStrengthPtr();
    virtual float* GetDensityPtr();
    virtual float* GetSpacingPtr();
    virtual void SetSize(float value);
    virtual void SetAuxValue(float value);
    virtual void SetHardness(float value);
    virtual void SetStrength(float value);
    virtual void SetSpacing(float value);
    virtual void SetDensity(float value);
    // Scaled by the pen pressure where the settings file asks for it.
    virtual float GetEffectiveStrength() const;
    virtual float GetEffectiveSize() const; // never below 0.01
    virtual float GetEffectiveHardness() const;
    virtual float GetEffectiveDensity() const;
    // A line of the details list (at most MaxStatusLength characters).
    virtual void ShowStatus(const char* format, ...) TWEM_PRINTF(2, 3);
    virtual bool UsesAlternateCursor() const;
    // Bit 0x1 of the current tool's flags (not necessarily this tool's).
    virtual bool IsPaintingEnabled() const;
    virtual void BeginStroke();
    virtual void EndStroke();
    // Typed keys while the tool manager captures the keyboard.
    virtual void OnKeyboard(KVX_Mesh*, int32_t) {}
    // The tool became current / stops being current.
    virtual void Activate();
    virtual void Deactivate() {}
    virtual void ClearBrushPoints() {}
    virtual void PrepareViewportRender(KVX_Viewport*) {}
    virtual bool HidesSystemCursor() const { return CursorImage != nullptr; }
    // Whether the tool takes input from, and draws its overlay in, the viewport.
    virtual bool AcceptsViewport(const KVX_Viewport* viewport) const;

    // ==== non-virtual operations ====

    // What a tool preset may store besides the options.
    bool UsesAngleFade() const { return (BehaviourFlags & HonoursAngleFade) != 0; }
    bool UsesHiddenSurfaceRemoval() const { return (BehaviourFlags & UsesCullingSettings) != 0; }
    // The culling method a requested one (0-4) becomes under this tool's allowances: Smart
    // Culling (2) falls back to per vertex, then Backface, then None; per vertex or per
    // polygon (3, 4) to Smart Culling, then Backface, then None.
    int32_t AllowedCullingMethod(int32_t requested) const;

    // ==== options (KVX_ToolOptions.cpp) ====
    // Each makes the option with this tool as its owner, appends it and returns it.
    KVX_Parameter* AddHeading(const char* name, const char* help);
    KVX_Parameter* AddSliderParameter(const char* name, const char* help, float* value, float min, float max);
    KVX_Parameter* AddPercentParameter(const char* name, const char* help, float* value, float min, float max);
    KVX_Parameter* AddCheckBoxParameter(const char* name, const char* help, unsigned char* value);
    KVX_Parameter* AddButtonParameter(const char* name, const char* help, WEMEventHandler handler, int32_t value);
    KVX_Parameter* AddButtonRow(const char* label, const char* help, const KVX_ButtonSpec (&buttons)[3]);
    KVX_Parameter* AddCheckBoxGroup(const char* label, const char* help, const KVX_CheckBoxSpec (&boxes)[3]);
    // Appended, or inserted right after the Direction group when asked.
    KVX_Parameter* AddChoiceParameter(const char* name, const char* help, WEMEventHandler callback,
                                      bool afterDirections);
    // Without regard to case; for tool presets.
    KVX_Parameter* FindParameterByNameNoCase(const char* name) const;
    KVX_Parameter* FindParameterForValue(const void* address) const { return FindParameterByValuePtr(address); }
    // Deletes the first option bound to address; the others keep their order.
    void RemoveParameter(const void* address);
    void ClearParameters();
    size_t GetParameterCount() const { return Parameters.size(); }
    KVX_Parameter* GetParameter(size_t index) const;

    // ==== drag maths (KVX_ToolOverlays.cpp) ====
    void DragToAngles(KVX_Viewport* viewport, float x, float y, float* horizontal, float* vertical,
                      TWEMMatrix4* matrix = nullptr);
    // Signed pixels to degrees, piecewise (finer while Alt is held).
    static float DragResponse(float pixels);
    bool IsVertexCulled(KVX_Mesh* mesh, int32_t vertex) const;
    float ViewportDelta(KVX_Mesh* mesh, KVX_Viewport* viewport, float a, float b, bool scaled) const;
    float ViewportDelta2D(KVX_Mesh* mesh, KVX_Viewport* viewport, float out[2], float ax, float ay, float bx,
                          float by) const;

    // ==== fields, in declaration order ====
    unsigned char StrokeActive = 0; // between BeginStroke and EndStroke
    float PenPressure = 0.0f;       // of the last press or drag, in 0..1
    unsigned char Horizontal = 1;   // the Direction toggles
    unsigned char Vertical = 1;
    unsigned char Depth = 0;
    float MotionFactor = 1.0f;
    int32_t DirectionParameterCount = 0; // options after AddDirectionParameters
    int32_t StrokeCounters[2] = {0, 0};  // cleared by BeginStroke; counted by subclasses
    TWEMImageMap* CursorImage = nullptr;          // drawn at the pointer; not owned
    TWEMImageMap* AlternateCursorImage = nullptr; // drawn while Alt is held; not owned
    KVX_GL_Texture* IconTexture = nullptr;        // from the texture registry; not owned
    KVX_ToolList* OwnerList = nullptr;            // set by the tool manager
    struct {
        int32_t x = 0, y = 0; // image pixels, y from the top
    } CursorHotspot;
    unsigned char FineMotion = 0; // Alt held at the press by a tool that scales motion
    struct {
        unsigned char Alt = 0, Shift = 0, Control = 0;
    } PressModifiers;
    unsigned char FirstMotionSeen = 0;
    unsigned char FirstMotion = 0; // 1 only during the first drag event after a press
    int32_t MotionCount = 0;       // drag events since the press
    uint32_t BehaviourFlags = DefaultBehaviourFlags;
    struct {
        int32_t Button = -1, State = -1;
    } ButtonState; // of the last OnMouse
    float PressTime = 0.0f; // the application stopwatch at the press
    unsigned char MotionSinceDraw = 0;
    KVX_ToolPoint StrokeStart;      // the press that started the stroke
    KVX_ToolPoint MirrorPressPoint; // kept by the viewport panel, negated for mirror copies
    KVX_ToolPoint LastPoint;        // the last point given to the tool

protected:
    // The options, owned; their children are owned by them.
    std::vector<std::unique_ptr<KVX_Parameter>> Parameters;

private:
    // AddChoiceParameter and the builders: owner set, appended (or inserted at index).
    KVX_Parameter* Append(std::unique_ptr<KVX_Parameter> parameter);
    KVX_Parameter* InsertAt(size_t index, std::unique_ptr<KVX_Parameter> parameter);
};

// The eighteen brush-value accessors of a family, for its class body: Size through
// sizeSet, the other five through set.
#define KVX_BRUSH_VALUE_FAMILY(sizeSet, set)                                                                          \
    float GetSize() const override { return (sizeSet).Size; }                                                        \
    float GetAuxValue() const override { return (set).AuxValue; }                                                    \
    float GetHardness() const override { return (set).Hardness; }                                                    \
    float GetStrength() const override { return (set).Strength; }                                                    \
    float GetSpacing() const override { return (set).Spacing; }                                                      \
    float GetDensity() const override { return (set).Density; }                                                      \
    float* GetSizePtr() override { return &(sizeSet).Size; }                                                         \
    float* GetAuxValuePtr() override { return &(set).AuxValue; }                                                     \
    float* GetHardnessPtr() override { return &(set).Hardness; }                                                     \
    float* GetStrengthPtr() override { return &(set).Strength; }                                                     \
    float* GetDensityPtr() override { return &(set).Density; }                                                       \
    float* GetSpacingPtr() override { return &(set).Spacing; }                                                       \
    void SetSize(float value) override { (sizeSet).Size = value; }                                                   \
    void SetAuxValue(float value) override { (set).AuxValue = value; }                                               \
    void SetHardness(float value) override { (set).Hardness = value; }                                               \
    void SetStrength(float value) override { (set).Strength = value; }                                               \
    void SetSpacing(float value) override { (set).Spacing = value; }                                                 \
    void SetDensity(float value) override { (set).Density = value; }

// ==== process-wide state of the pointer handling (GUI thread) ====

// The largest distance from StrokeStart to a drag point since the last press; navigators,
// transforms and the tile setup tool compare it with five pixels to tell a click.
extern float LongestDragDistance;
// The brush-value adjustment drag: set by the press, the value it started from.
extern unsigned char AdjustStartPending;
extern float AdjustStartValue;
// 1 while the viewport panel repeats an input for a mirror direction, else 0.
extern unsigned char MirrorPassActive;

// A tool refuses a locked viewport: event 7016 carrying the viewport's id (its panel
// points at the lock) and the warning naming it.
void ReportViewportLocked(KVX_Viewport* viewport);

// The engine windows' flag that a tool stroke holds the left mouse button.
void SetToolButtonHeld();
void ClearToolButtonHeld();
bool IsToolButtonHeld();

// Whether a widget lies under the pointer (a tool that draws its own cursor draws it only
// then). Without an installed answer the pointer counts as over a widget.
using KVX_PointerOverWidgetFn = bool (*)();
void SetPointerOverWidgetTest(KVX_PointerOverWidgetFn test);
bool IsPointerOverWidget();
