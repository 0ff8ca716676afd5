#pragma once
// One object of the scene: a named engine object that owns one mesh, its display settings,
// the names of its source files and a placement (position, pivot, scale, orientation) from
// which it derives its object-to-world matrix. The object manager's tree holds the objects;
// everything else refers to them by id.
//
// Map of this file:
//   own operation
//   KVX_Thingy operations
#include "foundation/KVX_Thingy.h"
#include "foundation/TWEMMatrix4.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class KVX_Mesh;
class TWEMPolyMesh;

class KVX_Object : public virtual KVX_Thingy, public virtual TWEMThingy {
public:
    // Defaults below; named "New Object"; no mesh yet.
    KVX_Object();
    ~KVX_Object() override;

    // ==== own operation ====
    // The rotation part of the placement. towardTarget: the object's -z axis points from
    // it to its target (otherwise from the target to it). A direction of zero length or
    // one that is not finite leaves the facing rotation at the identity, so the matrices
    // stay finite whatever the aim.
    virtual void BuildOrientationMatrix(TWEMMatrix4& out, bool towardTarget);

    // The four matrices from the placement; with NormalizeAimPoint the aim point is first
    // moved to unit distance (an aim point on Position stays where it is).
    void BuildMatrices();
    // The matrices, then the mesh's working positions and its box from the visible vertices.
    void Update(bool refreshDeformation);
    // The name through the KVX_Thingy setter (so '%', '/', ':' and '\' become '_'); the
    // mesh takes the same text. The text is never used as a format.
    void Rename(const char* name);
    // Position = point, aim point one unit further along +z.
    void PlaceAt(const float* point);

    // ==== KVX_Thingy operations ====
    bool IsReadOnly() const override { return false; }
    // The "object" block: base keys, "FileName", "OBJFileName" (when set), the colours, the
    // two flags, then the mesh's own block.
    bool SaveToStream_Text(std::FILE* stream, bool enabled) override;
    // Numbers are read without the locale; a colour holding NaN or infinity is refused
    // whole and keeps its value. A "mesh" block is read into a new mesh that replaces the
    // object's only when the block was accepted; a refused one leaves the mesh it had.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    std::string FileName;
    std::string OBJFileName;
    float WireFrameColor[3] = {0.0f, 0.0f, 0.0f};
    float SolidColor[3] = {0.7f, 0.7f, 0.7f};
    unsigned char RenderDoubleSided = 0;
    unsigned char SymmetryEnabled = 1;
    unsigned char CanCastShadows = 1;   // read from the block, never written

    float Position[3] = {0.0f, 0.0f, 0.0f};
    float Pivot[3] = {0.0f, 0.0f, 0.0f};
    float Scale[3] = {1.0f, 1.0f, 1.0f};
    uint32_t AimObjectID = 0;           // 0: none; cleared when the object is gone
    unsigned char AimAtPoint = 1;
    unsigned char NormalizeAimPoint = 0;
    float AimPoint[3] = {0.0f, 0.0f, 1.0f};
    float RollAngle = 0.0f;             // degrees
    unsigned char UseEulerAngles = 0;
    float EulerAngles[3] = {0.0f, 0.0f, 0.0f}; // degrees about x, y, z
    float RotationAxis[3] = {1.0f, 0.0f, 0.0f};
    float RotationAngle = 0.0f;         // degrees

    TWEMMatrix4 OrientationMatrix;
    TWEMMatrix4 InverseOrientationMatrix;
    TWEMMatrix4 ObjectToWorldMatrix;
    TWEMMatrix4 WorldToObjectMatrix;

    // Owned; made by CreateMesh, its GetObject answers this object.
    std::unique_ptr<KVX_Mesh> Mesh;
    // Replaces the mesh with a new empty one of this object.
    KVX_Mesh& CreateMesh();
};

// Widens [boxMin, boxMax] by the working position of every visible vertex of mesh; while
// first is set, the next vertex replaces the box and clears it. Stale visible lists are
// rebuilt first.
void ExtendBoxByVisibleVertices(TWEMPolyMesh& mesh, float* boxMin, float* boxMax, bool& first);

// The object registered under id; null for 0, for an unknown id and for another class.
KVX_Object* GetObjectByID(uint32_t id);
