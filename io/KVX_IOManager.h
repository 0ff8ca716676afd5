#pragma once
// The file manager: the format tables from which the file dialogs and the import and export
// panels are built, the file chosen for the next import or export, the current project file
// and the import and export options that the project file saves (the quoted keys below),
// and the readers and writers of the formats.
//
// Map of this file:
//   brush shapes and brush textures
//   OBJ and MTL reader
//   OBJ and MTL export, image-map files
//   formats and dialogs
//   object import
//   figure export
//   figure import and joints
//   set files
//   pose files
//   project file
#include "foundation/KVX_Manager.h"
#include "foundation/WEMList.h"
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KVX_Morph;
class KVX_Object;
class TWEMMaterialMapSource;

// One file format of the tables.
struct ImportExportInfo {
    int ID = 0; // 0 image maps, 1 OBJ, 2 selection set, 3 morph set, 4 display group set,
                // 5 CR2 and CRZ, 6 sculpted prim, 7 MOR injection, 8 MAT injection
    std::string Extension; // without the dot
    std::string ShortName;
    std::string LongName;
    bool OpensImportPanel = false; // a dropped file of this format opens the import panel
};

// A format list's cursor at index, the element pointer in step; -1 (or any index outside)
// means none.
void SetFormatCursor(WEMList<ImportExportInfo*>& list, std::ptrdiff_t index);

class KVX_IOManager : public KVX_Manager {
public:
    KVX_IOManager();
    ~KVX_IOManager() override;

    // Fills the four owned lists, their cursors, AllSupportedFormats and ExtensionFormats.
    void BuildFormatTables();

    // A new image map of the scene made from the image file (renamed on a name clash), or
    // null when it cannot be made.
    TWEMMaterialMapSource* ImportImageMap(const std::string& path);

    // ==== brush shapes and brush textures (KVX_BrushFiles.cpp) ====
    // The largest side of a brush shape or texture. A tip is at most a viewport wide and a
    // texture is laid over the surface tile by tile: a larger picture would give painting
    // nothing but would cost gigabytes and many seconds of the window's thread.
    static constexpr int MaxBrushPictureSide = 4096;
    // Empty when the file may be loaded as a brush picture; otherwise why not, from what the
    // file system and the picture's header say (nothing is decoded): missing, no regular
    // file, empty, no picture this program reads, larger than MaxBrushPictureSide, or more
    // than the machine's memory once decoded and kept (keptBytes: what its manager keeps of
    // a picture of that size).
    static std::string BrushPictureProblem(const std::string& path, int64_t (*keptBytes)(int32_t, int32_t));
    // The picture's grey levels become the brush shape, and its outline (the shape's rays
    // smoothed into a dent-free outline, joined with the shape) the outline mask; the tip
    // masks are resampled before their next use. False, with a warning that says why and
    // the old shape kept, when the picture cannot be read or is too large.
    bool LoadBrushShape(const std::string& path);
    // The picture (RGBA; transparent pixels black) becomes the brush texture and its tile
    // images; BrushTileImageFileName remembers it. A picture that cannot be read or is too
    // large is refused with a warning that says why: false, and the old texture stays in
    // use. An empty path turns the texture off.
    bool LoadBrushTileImage(const std::string& path);
    // The user's texture load: a missing file is refused silently, one that cannot be
    // loaded with the warning of LoadBrushTileImage; both false.
    bool ImportBrushTileImage(const std::string& path);

    // ==== OBJ and MTL reader (KVX_OBJReader.cpp) ====
    // Why a file was refused: the file, the line (1-based; 0 when no line applies) and the
    // reason. Empty text: nothing was refused.
    struct ReadError {
        std::string File;
        int64_t Line = 0;
        std::string Text;
        // Told the user already (as a warning line): ReportImportFailure adds nothing.
        bool Shown = false;

        bool IsSet() const { return !Text.empty(); }
        void Set(const std::string& file, int64_t line, const std::string& text);
        void Clear() { *this = ReadError(); }
        // "<file>, line <n>: <text>", without the line part when Line is 0.
        std::string Describe() const;
    };
    struct OBJReadOptions {
        bool UseInternalNames = false;
        // No warning is shown (dropped faces, no vertices): the caller stays silent.
        bool Quiet = false;
        // Parse threads; 0 takes the process-wide pool.
        int32_t Workers = 0;
        // Bytes parsed as one piece (whole lines); 0 for the default.
        size_t ChunkBytes = 0;
        // A file of which no face can be used is refused (a scene object needs polygons; a
        // morph target only the vertices): the error names the first face left out, or the
        // last line when the file has no face at all.
        bool NeedsPolygons = false;
    };
    // The longest line the OBJ and MTL readers take, NUL bytes included.
    static constexpr size_t MaxTextLineBytes = size_t(16) << 20;
    // A compressed OBJ file may inflate to MaxInflationRatio times its size (but always to
    // MinInflationLimit bytes), and never past the temporary folder's free space less
    // TempFolderReserve. Real OBJ text deflates 5 to 10 times; runs of one line, far more.
    static constexpr int64_t MaxInflationRatio = 100;
    static constexpr int64_t MinInflationLimit = int64_t(1) << 20;
    static constexpr int64_t TempFolderReserve = int64_t(64) << 20;
    // Reads the OBJ file into mesh, which must be empty, with the materials of the MTL file
    // it names, then rebuilds the mesh. A path whose last character is a lower-case 'z' is
    // inflated first. False when the path is empty, the file is not a regular file or cannot
    // be opened or inflated (or inflates past the limits above), a line is refused or longer
    // than MaxTextLineBytes, or the file has no vertices: error then says why and the mesh
    // is left empty. Faces that cannot be used are dropped with one warning. NUL bytes are
    // dropped and a byte-order mark at the start is skipped, so UTF-16 text reads as its
    // characters. useInternalNames: "#  InternalName:" comments give the polygon groups.
    static bool ReadOBJFile(const std::string& path, class TWEMPolyMesh& mesh, bool useInternalNames,
                            ReadError* error = nullptr);
    static bool ReadOBJFile(const std::string& path, class TWEMPolyMesh& mesh, const OBJReadOptions& options,
                            ReadError* error);
    // One face line's corner text into polygon: material and group as given, zero-based
    // vertex and texture-vertex indices. The counts read so far resolve relative (negative)
    // numbers; the totals bound the indices. False when the face cannot be used.
    static bool ParseOBJFaceIndices(std::string_view text, int32_t material, int32_t group,
                                    struct TWEMPolygon& polygon, int32_t verticesRead, int32_t textureVerticesRead,
                                    int32_t normalsRead, int32_t vertexTotal, int32_t textureVertexTotal);
    // Fills the channels of mesh's materials from the MTL file its MaterialLibraryName names:
    // that name's file name, looked for in objPath's folder. A missing file or a line that
    // does not parse changes nothing, silently. Unless quiet, one warning (file and line)
    // tells of lines refused for a number that is not finite, and one of a file that is not
    // a regular file or a line longer than MaxTextLineBytes (the rest is then not read).
    static void ReadMTLFile(class TWEMPolyMesh& mesh, const std::string& objPath, bool quiet = false);
    // Inflates a zlib or gzip file into target through a temporary beside it. False, with
    // target untouched, when the source is not a regular file or does not open, its data is
    // damaged or truncated, the write fails, or (maxBytes >= 0) the output would pass
    // maxBytes bytes: tooLarge then says so.
    static bool UnzipFileToFile(const std::string& source, const std::string& target, int64_t maxBytes = -1,
                                bool* tooLarge = nullptr);
    // Why the last import was refused, for the import's message and the file commands.
    ReadError LastReadError;

    void SetCurrentFileName(const std::string& name) { CurrentFileName = name; }
    std::string GetCurrentFileName() const { return CurrentFileName; }

    // ==== OBJ and MTL export, image-map files (KVX_OBJWriter.cpp, KVX_ImageMapFiles.cpp) ====
    // Every file goes through a temporary beside its target: a failed write keeps the old file.
    // One OBJ file of the mesh (object-space positions, normals, texture vertices, faces with
    // "usemtl" and "g" lines) and its MTL file beside it; an MTL file that cannot be written
    // is reported and the OBJ still written. ownCorners: corners keep their own vertices on
    // a welded mesh. False (with a warning) when the OBJ file cannot be written.
    bool WriteOBJFile(class TWEMPolyMesh* mesh, const std::string& path, bool verticesOnly, bool exportGroups,
                      bool ownCorners = false);
    // The materials of the mesh: colours, opacity and the names of their channels' maps.
    static bool WriteMTLFile(TWEMPolyMesh* mesh, const std::string& path);
    // One OBJ file per polygon group ("<path without extension>_<group>.OBJ", scene-space
    // positions, only the group's polygons) and one MTL file. With ExportChangedGroups only
    // the groups that a morph or a move changed are written; a group naming a vertex outside
    // the mesh is reported and skipped.
    bool ExportOBJGroupFiles(class KVX_Object* object, const std::string& path);
    // Welded vertices brought in line, then WriteOBJFile with the export options.
    bool ExportObjectOBJ(KVX_Object* object, const std::string& path);
    // Asks for a file for each highlighted object (or the first object when none is) and
    // exports it; true when at least one was written.
    bool ExportOBJWithDialog();
    // Replaces the map's image by the file; false (map unchanged, no message) when unreadable.
    bool LoadMapSourceImage(TWEMMaterialMapSource* map, const std::string& path);
    // The map with its layers flattened into a file chosen in a save dialog; the map then
    // takes the file as its file and name.
    bool ExportImageMap(TWEMMaterialMapSource* map);
    // The map's image of the current layer into a file chosen in a save dialog.
    bool ExportMapFromCurrentLayer(TWEMMaterialMapSource* map);
    // One step of a batch: false (cancel, declined overwrite, failed write) ends the batch.
    // The file is a copy: the map keeps its name and file.
    bool ExportImageMapInBatch(TWEMMaterialMapSource* map);
    // Each map of the map tree (or each selected one) through its own dialog; the project
    // is left as it was.
    void ExportImageMaps(bool onlyHighlighted);
    // Reads the file into the map's image of the current layer (with an undo record when
    // that image existed); null, with the map and its layers untouched, when it cannot.
    TWEMMaterialMapSource* ImportImageIntoCurrentLayer(TWEMMaterialMapSource* map, const std::string& path);

    // ==== formats and dialogs ====
    // The first entry of AllSupportedFormats whose extension equals the path's (the text after
    // the last '.' of the file name) ignoring case; null for none.
    ImportExportInfo* FindFormatByExtension(std::string_view path) const;
    bool CurrentFileOpensImportPanel() const;
    // Format ID of a path: its lower-cased extension looked up in ExtensionFormats; -1 when
    // it is not listed.
    int GetImportType(std::string_view path) const;
    int GetImportFormatOfCurrentFile() const { return GetImportType(CurrentFileName); }
    // ID of the ExportFormats entry at the cursor; a cursor outside the list is first moved
    // to the first entry. 0 when the list is empty.
    int GetCurrentExportFormat();
    // The ExportFormats cursor on the format of that short name (any case); false, the
    // cursor kept, when none has it.
    bool SelectExportFormat(const char* shortName);
    // The wildcard text of a file dialog: an optional title entry naming every extension,
    // then one entry per format, the one at PreferredImageFormatIndex first.
    static void BuildFileDialogFilter(std::string& out, const WEMList<ImportExportInfo*>& list, const char* title);
    void BuildImageSaveFilter(std::string& out) const;
    void BuildImageFileFilter(std::string& out) const;
    // Asks for a file of any supported format, starting in the import folder. True with the
    // file as CurrentFileName and the ImportFormats cursor on its format (-1 for an image);
    // false on cancel or for an unsupported extension (with a warning).
    bool ImportFileWithDialog();
    // The import window's choice: path itself when it names an existing file, else a file
    // asked for among the import formats ("All Object Files"), starting in the import folder.
    // True with the file as CurrentFileName and the ImportFormats cursor on its format; false
    // on cancel or for an extension of no import format (with a warning).
    bool ChooseObjectFileToImport(const std::string& path);

    std::string CurrentFileName; // the next import or export
    std::string ExportMorphChannelName; // the dial name typed for a morph pose export
    std::map<std::string, int> ExtensionFormats; // lower-case extension to format ID
    WEMList<ImportExportInfo*> ImageSaveFormats;
    WEMList<ImportExportInfo*> ImageOpenFormats;
    WEMList<ImportExportInfo*> ExportFormats; // its cursor is the chosen export format
    WEMList<ImportExportInfo*> ImportFormats; // its cursor is the chosen import format
    WEMList<ImportExportInfo*> AllSupportedFormats; // ImportFormats, then ImageOpenFormats
    std::string ProjectFileName;
    // The file the save dialogs offer while ProjectFileName is empty: the start project's,
    // whose name the start clears so that the first save asks before writing over it.
    std::string OfferedProjectFileName;
    // The undo manager's change count when the project was last loaded, saved or made new.
    uint64_t SavedChangeCount = 0;
    // The folder of the project last loaded or saved (also one opened at the start), where
    // the project dialogs open; "" after a new project (ProjectsPath serves then).
    std::string ProjectFolder;
    std::string BrushTileImageFileName;
    bool ExportVerticesOnly = false;
    bool ExportGroups = true;
    bool ExportGroupsAsSeparateFiles = false;
    bool ExportChangedGroups = true;
    bool ExportMorphs = true;
    bool ImageMapAsReferenceObject = false;
    bool UseInternalNameforGroups = false;
    bool ScaleOnImport = false;
    bool FlipNormalsOnImport = false;
    bool FlipUVsHorizontallyOnImport = false;
    bool FlipUVsVerticallyOnImport = false;
    float ScaleFactor = 1.0f;
    bool CenterOnImport = false;
    bool WeldOnImport = false;
    bool ImportMaps = true;
    bool ImportMorphs = false;
    bool MergeSelectionSet = true;
    bool MergeMorphSet = true;
    bool CR2AutoRig = false;
    bool CR2SaveNewOBJ = false;
    bool CR2SetupFullBodyMorphs = true;
    std::string PoserRuntimeFolder = ":Runtime:Geometries:velvoraPrism:";
    bool SculptedPrimDoubleSize = true;

    // ==== object import (KVX_ObjectImport.cpp) ====
    // A new object of the scene read from the model file, current, at the origin, with
    // the import options applied. False when the file was refused: the scene is as it was,
    // no search path was added and LastReadError says why (ReportImportFailure shows it).
    // A scale factor that is no finite number, or would make a coordinate one, refuses the
    // file with a warning naming the factor.
    virtual bool ImportObjectFile(const std::string& path);
    // Replaces object's mesh by one read from the file; the file's folder joins the scene
    // search paths and the object takes the file's name. False (the object keeps a new,
    // empty mesh and the search paths stay) when the file was refused, as is one of which no
    // face can be used.
    bool ReadMeshFile(const std::string& path, KVX_Object* object, bool useInternalNames);
    // The import options on the current object: flips, centring and scaling unless
    // keepGeometry, the weld when WeldOnImport, the channels' images with loadImages. A
    // scaling that would leave a coordinate no finite number is left out with a warning.
    void ApplyImportOptions(bool keepGeometry, bool loadImages);
    // A morph of the current mesh holding the file's positions minus the mesh's, or null
    // (with a box saying why) when there is no current mesh, the file is refused or its
    // vertex count differs. The morph takes the file's name without its extension.
    KVX_Morph* ImportOBJAsMorph(const std::string& path);
    // An error box naming the file (and line) of the last refused import, with the reason.
    void ReportImportFailure(const std::string& path) const;
    // Milliseconds the last successful ImportObjectFile spent reading the file into its
    // mesh, applying the options and finishing the scene.
    struct ImportPhaseTimes {
        double Read = 0.0;
        double Options = 0.0;
        double Finish = 0.0;
    };
    ImportPhaseTimes LastImportTimes;

    // ==== figure export (KVX_CR2Export.cpp) ====
    // The export command: its questions, the save dialog and the template (the object's
    // own figure file, or one the user locates). False when stopped or not written.
    bool ExportCR2();
    // The figure file an export starts from: the object's own when it was read from one
    // (found through the search paths when moved), else one the user is asked to locate.
    bool LocateCR2Template(const KVX_Object& object, std::string& templatePath);
    // The template read as a tree, changed by the options (new OBJ, morph channels, joints)
    // and the materials, written through a temporary beside output, then the thumbnail
    // copied beside it (its copy decides the result).
    bool WriteNewCR2File(const std::string& templatePath, const std::string& outputPath);
    // One group of the morph tree: its editable morphs as channels of the linked actors,
    // each with a dial in the body actor. False stops the walk.
    bool WriteFullBodyMorphCR2(class KVX_TreeGroup* group, int depth, class TWEMCR2TreeNode* tree);

    // ==== figure import and joints (KVX_CR2Import.cpp, KVX_CR2Joints.cpp) ====
    // A new current object read from the figure file, with the import options applied.
    // False when the file was refused: the scene and its search paths are as they were.
    bool ImportCR2File(const std::string& path);
    // Reads the figure (geometry, actor morphs joined per BODY dial, materials) into
    // object, which stays outside the scene. False, with a message, when it cannot.
    bool LoadCR2File(const std::string& path, KVX_Object* object);
    // The actor morphs of each dial that drives several actors become one morph.
    void JoinFullBodyMorphs(struct CR2ReadState& state, class KVX_Mesh* mesh);
    // Moves the joints of the template's actors from the base shape of their polygon
    // groups to the deformed shape.
    void AdjustCR2Joints(KVX_Mesh* mesh, class TWEMCR2TreeNode* tree);

    // ==== set files (KVX_SetFiles.cpp) ====
    // The current mesh's selections, morphs or display groups with its vertex and polygon
    // counts, written through a temporary beside the path (a failed write keeps the old
    // file). The imports check the counts; everything a file holds is read aside first and
    // fitted to the mesh, and reaches the mesh only when all of that succeeded, so a broken
    // file, or one there is not enough memory for, changes nothing. Members claiming more
    // elements than the mesh has are left out with a warning. merge off: the read set
    // replaces the tree's contents.
    bool ExportSelectionSet(const std::string& path);
    bool ExportMorphSet(const std::string& path);
    bool ExportDisplayGroupSet(const std::string& path);
    bool ImportSelectionSet(const std::string& path, bool merge);
    bool ImportMorphSet(const std::string& path, bool merge);
    bool ImportDisplayGroupSet(const std::string& path);

    // ==== pose files (KVX_PoseFiles.cpp) ====
    // Written through a temporary beside the path, so a failed write keeps the old file;
    // the thumbnail is then copied beside it with the extension ".rsr", and a failed copy
    // makes the result false.
    // The current mesh's materials: colours, strengths and maps.
    bool ExportMATPoseFile(const std::string& path);
    // The current morph as a full-body morph under the dial (cut to 255 characters): one
    // channel per polygon group it moves; hidden writes the pose that empties them again.
    // A dial name the file cannot hold is refused with a warning and nothing is written.
    bool ExportMORPoseFile(const std::string& path, const std::string& dialName, bool hidden);
    // Why a dial name cannot be a pose file's channel (it is written as one word of the
    // file, so it must not be empty nor hold blanks, braces or control characters); empty
    // when it can.
    static std::string PoseChannelNameProblem(std::string_view dialName);

    // ==== project file (KVX_ProjectFile.cpp, KVX_ProjectFixup.cpp) ====

    // The project file's lines from its first line through the presets, leaving the depth
    // at 1 with the top brace open; withBlock is ignored. False when an object could not
    // be written.
    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override;
    // Writes the whole file through a temporary beside path that replaces it only once
    // every write went through; a failure leaves the old file as it was and warns with the
    // reason. remember: ProjectFileName becomes path after a successful save.
    bool SaveProjectFile(const std::string& path, bool remember);
    // Why the last SaveProjectFile that failed did not save ("" after a success).
    std::string LastSaveError;
    // True when the scene holds objects changed since the project was last loaded, saved
    // or made new (edits that leave an undo record, undo and redo, imports).
    bool ProjectHasChanges() const;
    // Where the project goes when the program must end at once: beside its file as
    // <name>.recovered.velvoraPrism, or in the per-user folder for a project never saved.
    std::string RecoveryProjectPath() const;
    // Saves a project with changes there (the project's own file is left as it was): the
    // box text saying where it went, or that it could not be saved and why; "" when
    // nothing had changed.
    std::string SaveRecoveryProject();
    // The two save commands: the remembered project file (unless it is an autosave) or a
    // name asked for; SaveProjectAs always asks. False when cancelled or not saved.
    bool SaveProject();
    bool SaveProjectAs();
    // Checks the file's first line before anything changes: a missing file or one that is
    // no project leaves the scene as it was and shows an error naming the file. Then resets
    // the scene and reads it; a read that fails on the way leaves a clean empty scene and
    // one error naming the file and line, and so does a file whose image maps would need
    // more memory than the machine has (weighed before any image is decoded or made).
    // ProjectFileName is the path only after success.
    bool LoadProjectFile(const std::string& path);
    // Reads into the current (reset) scene and runs the fix-up. False when the file was
    // refused or the read failed (the error has been shown).
    bool ReadProjectFile(const std::string& path);
    // The project's own keys (settings and the scene's blocks); true when it took the key.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;
    // Makes a loaded or imported scene consistent (links, display groups, current object,
    // morph and layer, bounds); may ask about masks that have no paint layer.
    void FinishLoading();
    // Trees, selection, views and redraws after a load or a new project.
    void RefreshAfterLoad();
    // The two file commands; false when the user stopped them (or the load failed).
    bool OpenProject();
    bool NewProject();
    // True when the first line is one of the two accepted project headers.
    static bool IsProjectHeader(const std::string& firstLine);

private:
    // Reports why a read stopped, clears the scene and the remembered project file.
    void AbandonLoad();
    // After the blocks were read (each mesh reader touches only its own mesh): the
    // managers' caches go stale once, then every mesh of the scene gets its brush weights
    // and mirror pairs, in tree order.
    void SetUpMeshesRead();
    // Both import choices: given when it names a file, else a dialog over formats; the
    // extension must be one of formats.
    bool ChooseFileToImport(const std::string& given, WEMList<ImportExportInfo*>& formats, const char* title);

    // The entries of the four owned lists; AllSupportedFormats only points at them.
    std::vector<std::unique_ptr<ImportExportInfo>> OwnedFormats;
};

// Position of the image format last used for an export, listed first in filters; -1 none.
extern int PreferredImageFormatIndex;

// The full-disk rescue of the virtual-memory store: the project saved where
// KVX_IOManager::RecoveryProjectPath says, when it has changes; the box text.
std::string SaveProjectBeforeTheProgramEnds();
