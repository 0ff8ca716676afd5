#include "core/GuiImageArchive.h"

#include "foundation/FileServices.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/PackedArchive.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"

#include <cstdio>
#include <string>

namespace {

constexpr int ObsoleteArchiveTextID = 953;
constexpr int ArchiveFailureExitCode = 1;

// The record name without what follows its last dot, and the dot.
std::string TextureName(const std::string& recordName)
{
    const size_t dot = recordName.rfind('.');
    return dot == std::string::npos ? recordName : recordName.substr(0, dot);
}

// The archive is closed however the loading ends.
struct ArchiveFile {
    std::FILE* File = nullptr;
    ~ArchiveFile() { CloseFile(File); }
};

// An extracted image never outlives its record, also when decoding fails or throws.
// Removed by the exact path it was written to: the file services would read a '\' in
// the temporary folder's path as a separator.
struct ExtractedFile {
    const std::string& Path;
    ~ExtractedFile() { std::remove(Path.c_str()); }
};

// Every record goes through a file of the private temporary folder, because the image
// loader reads files only. ExtractPackedFile refuses names that are not plain file names
// and lengths the archive cannot hold, and that ends the archive.
void LoadRecords(std::FILE* archive, const std::string& tempFolder)
{
    std::string name, path;
    while (ExtractPackedFile(archive, tempFolder, name, path)) {
        const ExtractedFile extracted{path};
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        if (LoadImageFile(path, pixels, width, height, nullptr, false, false))
            AddTexture(TextureName(name).c_str(), pixels, width, height, true);
    }
}

} // namespace

KVX_GL_Texture* LoadGuiImageArchive()
{
    TWEMSystem& system = WEMSystem();
    const std::string archivePath = system.DataRoot + "Data/Graphics.dat";
    {
        ArchiveFile archive;
        if (!OpenFileForReading(archive.File, archivePath)) {
            system.ShowError("Cannot open the file %s", archivePath.c_str());
            system.QuitProgram(ArchiveFailureExitCode);
        }
        // Never the shared system folder: others could read or replace what is unpacked.
        std::string tempFolder;
        if (!GetTempFolder(tempFolder)) {
            system.ShowError("There is no private temporary folder to unpack the file %s in.",
                             archivePath.c_str());
            system.QuitProgram(ArchiveFailureExitCode);
        }
        LoadRecords(archive.File, tempFolder);
    }

    KVX_GL_Texture* tile = FindTexture("BrushTileTool");
    if (!tile) {
        system.ShowMessage(WEMLanguage().GetText(ObsoleteArchiveTextID), system.DataRoot.c_str(), '/');
        system.QuitProgram(ArchiveFailureExitCode);
    }
    return tile;
}
