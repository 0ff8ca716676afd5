/*
 * Builds the input of a test project in two stages: a small textured grid written as OBJ and MTL
 * text, then, on an object that already has a mesh, one colour map shared by the named materials
 * and a view framed in each viewport. Failures travel as text, with an empty string for success,
 * so saving goes ahead only after the framing step returns an empty one.
 */
#include "tests/support/FramedProject.h"

#include "core/KVX_WorkerManager.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <fstream>
#include <memory>

std::string WriteGridFigure(const std::string& folder)
{
    const std::string obj = folder + "/figure.obj";
    std::ofstream out(obj);
    out << "mtllib figure.mtl\n";
    const int nx = 6, ny = 8;
    // Both bounds are inclusive: 6 x 8 quads need 7 x 9 = 63 points. Each point writes one v and
    // one vt, so a single index serves both in the faces.
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            // Centred on the origin: x runs from -0.3 to 0.3 and y from -0.4 to 0.4, with odd
            // columns raised by 0.02.
            out << "v " << (i - nx / 2.0) * 0.1 << " " << (j - ny / 2.0) * 0.1 << " " << 0.02 * (i % 2) << "\n";
            out << "vt " << double(i) / nx << " " << double(j) / ny << "\n";
        }
    out << "usemtl skin\n";
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // OBJ indices start at 1 and a row holds nx + 1 points: the first quad is 1, 2, 9, 8
            // and the last 55, 56, 63, 62.
            const int a = j * (nx + 1) + i + 1, b = a + 1, c = b + nx + 1, d = a + nx + 1;
            out << "f " << a << "/" << a << " " << b << "/" << b << " " << c << "/" << c << " " << d << "/" << d
                << "\n";
        }
    std::ofstream(folder + "/figure.mtl") << "newmtl skin\nKd 0.95 0.55 0.1\n";
    return obj;
}

std::string FrameWithMap(KVX_WorkerManager& managers, KVX_Object& object, int side,
                         const std::vector<unsigned char>& rgb, const char* mapName,
                         const std::vector<std::string>& materials)
{
    if (!object.Mesh) return "the object has no mesh";
    // The sign is tested first, since a negative side would turn huge as size_t; a side of 2 needs
    // 12 bytes.
    if (side <= 0 || rgb.size() != size_t(side) * size_t(side) * 3) return "the map's pixels are not side x side RGB";
    KVX_Mesh& mesh = *object.Mesh;
    // Every name is looked up before the map is made, so an unknown one returns with no material
    // changed.
    std::vector<TWEMMaterial*> shown;
    for (const std::string& name : materials) {
        TWEMMaterial* material = mesh.GetMaterialList().GetMaterial(mesh.FindMaterialIndex(name));
        if (!material) return "no material " + name;
        shown.push_back(material);
    }
    auto map = std::make_unique<TWEMMaterialMapSource>();
    map->SetRGBPixels(side, side, rgb.data());
    map->SetName("%s", mapName);
    // The manager takes ownership here; the materials are assigned through the pointer it returns.
    TWEMMaterialMapSource* added = managers.MapManager->AddMap(std::move(map));
    for (TWEMMaterial* material : shown) managers.MapManager->AssignMapToMaterialChannel(&mesh, added, material, "Color");
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport* viewport = managers.ViewportManager->GetViewport(i);
        viewport->UnlockView();
        viewport->FrameView(&object, 2);
        // The material colours: an idle view's picture is the software render, whose map
        // channel view draws no polygon.
        viewport->DisplayMode = 2;
    }
    return "";
}

std::string SaveFramedProject(KVX_WorkerManager& managers, KVX_Object& object, int side,
                              const std::vector<unsigned char>& rgb, const char* mapName,
                              const std::vector<std::string>& materials, const std::string& path)
{
    if (std::string failed = FrameWithMap(managers, object, side, rgb, mapName, materials); !failed.empty())
        return failed;
    return managers.IOManager->SaveProjectFile(path, true) ? "" : "the project was not saved at " + path;
}
