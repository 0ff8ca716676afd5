// Map of this file:
//   placement
//   block "object"
#include "scene/KVX_Object.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KeyedText.h"
#include "foundation/StringUtils.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_SymmetryManager.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace {

constexpr double Pi = 3.141592653589793;

float ToRadians(float degrees)
{
    return static_cast<float>(degrees / 180.0 * Pi);
}

// Normalises v in place; false (v unchanged) when it has no usable length. In double, so
// that far aims do not overflow the squares.
bool Normalize3(float* v)
{
    const double x = v[0], y = v[1], z = v[2];
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!std::isfinite(length) || length <= 1e-30) return false;
    v[0] = static_cast<float>(x / length);
    v[1] = static_cast<float>(y / length);
    v[2] = static_cast<float>(z / length);
    return true;
}

// Rows r, u, -n: the object's z axis turns to -n. A direction without length leaves the
// identity; one along the up axis takes x for r, the limit of the usual basis.
TWEMMatrix4 FacingBasis(const float* d)
{
    TWEMMatrix4 f;
    f.SetIdentity();
    float n[3] = {d[0], d[1], d[2]};
    if (!Normalize3(n)) return f;
    float r[3] = {-n[2], 0.0f, n[0]};
    if (VectorLength(r, 3) <= 1e-6f) {
        r[0] = 1.0f;
        r[1] = r[2] = 0.0f;
    } else {
        Normalize3(r);
    }
    float u[3] = {r[1] * n[2] - r[2] * n[1], r[2] * n[0] - r[0] * n[2], r[0] * n[1] - r[1] * n[0]};
    Normalize3(u);
    for (int a = 0; a < 3; ++a) {
        f.m[a] = r[a];
        f.m[4 + a] = u[a];
        f.m[8 + a] = -n[a];
    }
    return f;
}

TWEMMatrix4 RollMatrix(float degrees)
{
    const float rho = ToRadians(degrees);
    const float c = std::cos(rho), s = std::sin(rho);
    TWEMMatrix4 z;
    z.SetIdentity();
    z.m[0] = c;
    z.m[1] = -s;
    z.m[4] = s;
    z.m[5] = c;
    return z;
}

// The identity with rows i and j holding (cos, -sin) and (sin, cos) in columns i and j.
TWEMMatrix4 PlaneRotation(int i, int j, float degrees)
{
    const float angle = ToRadians(degrees);
    const float c = std::cos(angle), s = std::sin(angle);
    TWEMMatrix4 m;
    m.SetIdentity();
    m.m[4 * i + i] = c;
    m.m[4 * i + j] = -s;
    m.m[4 * j + i] = s;
    m.m[4 * j + j] = c;
    return m;
}

TWEMMatrix4 Product(const TWEMMatrix4& a, const TWEMMatrix4& b)
{
    TWEMMatrix4 out;
    a.Multiply(out, b);
    return out;
}

TWEMMatrix4 Translation(float x, float y, float z)
{
    TWEMMatrix4 t;
    t.SetIdentity();
    t.SetTranslation(x, y, z);
    return t;
}

TWEMMatrix4 Diagonal(float x, float y, float z)
{
    TWEMMatrix4 s;
    s.SetIdentity();
    s.m[0] = x;
    s.m[5] = y;
    s.m[10] = z;
    return s;
}

float ReciprocalOrZero(float s)
{
    return std::fabs(s) > 1e-30f ? 1.0f / s : 0.0f;
}

std::string_view AfterLastSlash(std::string_view text)
{
    const size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// A colour keeps the components a value gives; one that is not finite refuses the value.
void ReadColor(float* color, const char* value)
{
    float read[3];
    const int count = ParseKeyFloats(value, read, 3);
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(read[i])) return;
    for (int i = 0; i < count; ++i) color[i] = read[i];
}

} // namespace

KVX_Object::KVX_Object()
{
    OrientationMatrix.SetIdentity();
    InverseOrientationMatrix.SetIdentity();
    ObjectToWorldMatrix.SetIdentity();
    WorldToObjectMatrix.SetIdentity();
    SetName("%s", "New Object");
}

// The mesh removes its symmetry calculator itself.
KVX_Object::~KVX_Object() = default;

KVX_Object* GetObjectByID(uint32_t id)
{
    return id == 0 ? nullptr : GetThingyAs<KVX_Object>(id);
}

KVX_Mesh& KVX_Object::CreateMesh()
{
    Mesh = std::make_unique<KVX_Mesh>(this);
    Mesh->SetName("%s", GetName());
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->SymmetryManager) managers->SymmetryManager->CreateCalculator(Mesh.get());
    return *Mesh;
}

void KVX_Object::Rename(const char* name)
{
    if (!name) return;
    SetName("%s", name);
    if (Mesh) Mesh->SetName("%s", name);
}

void KVX_Object::PlaceAt(const float* point)
{
    for (int a = 0; a < 3; ++a) {
        Position[a] = point[a];
        AimPoint[a] = point[a];
    }
    AimPoint[2] += 1.0f;
}

// ==== placement ====

void KVX_Object::BuildOrientationMatrix(TWEMMatrix4& out, bool towardTarget)
{
    out.SetIdentity();
    if (AimObjectID != 0) {
        KVX_Object* target = GetObjectByID(AimObjectID);
        if (!target) {
            AimObjectID = 0;
        } else {
            float d[3];
            if (towardTarget) SubtractFloats(d, target->Position, Position, 3);
            else SubtractFloats(d, Position, target->Position, 3);
            out = Product(FacingBasis(d), RollMatrix(RollAngle));
            return;
        }
    }
    if (AimAtPoint) {
        float d[3];
        if (towardTarget) SubtractFloats(d, AimPoint, Position, 3);
        else SubtractFloats(d, Position, AimPoint, 3);
        out = Product(RollMatrix(RollAngle), FacingBasis(d));
        return;
    }
    if (UseEulerAngles) {
        const TWEMMatrix4 rx = PlaneRotation(1, 2, EulerAngles[0]);
        const TWEMMatrix4 ry = PlaneRotation(0, 2, EulerAngles[1]);
        const TWEMMatrix4 rz = PlaneRotation(0, 1, EulerAngles[2]);
        out = Product(Product(rz, rx), ry);
        return;
    }
    // QuaternionFromAxisAngle normalises with an approximate square root; the rotation it
    // gives is off by about 1e-3, and then the transpose is no inverse.
    const double x = RotationAxis[0], y = RotationAxis[1], z = RotationAxis[2];
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!std::isfinite(length) || length <= 1e-30) return;
    const double half = RotationAngle / 180.0 * Pi * 0.5;
    const double s = std::sin(half) / length;
    const float quaternion[4] = {static_cast<float>(x * s), static_cast<float>(y * s), static_cast<float>(z * s),
                                 static_cast<float>(std::cos(half))};
    out.FromQuaternion(quaternion);
}

void KVX_Object::BuildMatrices()
{
    if (NormalizeAimPoint) {
        float d[3];
        SubtractFloats(d, AimPoint, Position, 3);
        if (Normalize3(d))
            for (int a = 0; a < 3; ++a) AimPoint[a] = Position[a] + d[a];
    }
    OrientationMatrix.SetIdentity();
    InverseOrientationMatrix.SetIdentity();
    ObjectToWorldMatrix.SetIdentity();
    WorldToObjectMatrix.SetIdentity();
    BuildOrientationMatrix(OrientationMatrix, false);
    TWEMMatrix4::Transpose(InverseOrientationMatrix, OrientationMatrix);

    const TWEMMatrix4 scale = Diagonal(Scale[0], Scale[1], Scale[2]);
    const TWEMMatrix4 inverseScale =
        Diagonal(ReciprocalOrZero(Scale[0]), ReciprocalOrZero(Scale[1]), ReciprocalOrZero(Scale[2]));
    const TWEMMatrix4 fromPivot = Translation(-Pivot[0], -Pivot[1], -Pivot[2]);
    const TWEMMatrix4 toPivot = Translation(Pivot[0], Pivot[1], Pivot[2]);
    const TWEMMatrix4 toPosition = Translation(Position[0], Position[1], Position[2]);
    const TWEMMatrix4 fromPosition = Translation(-Position[0], -Position[1], -Position[2]);

    ObjectToWorldMatrix = Product(Product(Product(fromPivot, scale), OrientationMatrix), toPosition);
    WorldToObjectMatrix = Product(Product(Product(fromPosition, InverseOrientationMatrix), inverseScale), toPivot);
}

void KVX_Object::Update(bool refreshDeformation)
{
    BuildMatrices();
    if (!Mesh) return;
    // The working positions carry every morph at its strength: a load, an undo or a redo
    // may have changed morphs behind the cache's back, so the caller can have it rebuilt.
    if (refreshDeformation) Mesh->InvalidateDeformationCache();
    Mesh->UpdateDeformedVertices(false);

    // The box stays in the mesh's own frame: its users apply the mesh's transform to it.
    float* boxMin = Mesh->DeformedBoxMin;
    float* boxMax = Mesh->DeformedBoxMax;
    for (int a = 0; a < 3; ++a) boxMin[a] = boxMax[a] = 0.0f;
    bool first = true;
    ExtendBoxByVisibleVertices(*Mesh, boxMin, boxMax, first);
    Mesh->TransformWorkingPositions();
}

void ExtendBoxByVisibleVertices(TWEMPolyMesh& mesh, float* boxMin, float* boxMax, bool& first)
{
    const int32_t visible = mesh.GetVisibleVertexCount();
    const int32_t* vertices = mesh.GetVisibleVertices();
    const float* positions = mesh.GetWorkingPositions().GetData();
    const int64_t count = static_cast<int64_t>(mesh.GetWorkingPositions().GetCount());
    for (int32_t i = 0; positions && vertices && i < visible; ++i) {
        const int32_t v = vertices[i];
        if (v < 0 || v >= count) continue;
        const float* p = positions + 3 * static_cast<size_t>(v);
        for (int a = 0; a < 3; ++a) {
            if (first || p[a] < boxMin[a]) boxMin[a] = p[a];
            if (first || p[a] > boxMax[a]) boxMax[a] = p[a];
        }
        first = false;
    }
}

// ==== block "object" ====

bool KVX_Object::SaveToStream_Text(std::FILE* stream, bool enabled)
{
    TStartTextFileBlock block("object", GetName(), stream, enabled);
    if (!WriteBaseKeys(stream)) return false;
    WriteKeyString(stream, "FileName", FileName);
    if (!OBJFileName.empty()) WriteKeyString(stream, "OBJFileName", OBJFileName);
    WriteKeyFloat3(stream, "WireFrameColor", WireFrameColor[0], WireFrameColor[1], WireFrameColor[2]);
    WriteKeyFloat3(stream, "SolidColor", SolidColor[0], SolidColor[1], SolidColor[2]);
    WriteKeyBool(stream, "RenderDoubleSided", RenderDoubleSided != 0);
    WriteKeyBool(stream, "SymmetryEnabled", SymmetryEnabled != 0);
    if (Mesh) return Mesh->SaveToStream_Text(stream, true);
    return true;
}

bool KVX_Object::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    if (CompareNoCase(key, "mesh") == 0) {
        // Read into a mesh of its own, so a refused block leaves the object's mesh as it was.
        auto mesh = std::make_unique<KVX_Mesh>(this);
        mesh->SetName("%s", GetName());
        // The object is linked into the scene only once read (the tree's reader stops the
        // view jobs first); the loader brings the managers up to date afterwards.
        if (!mesh->LoadFromStream_Text(stream)) return true;
        mesh->RebuildAfterRead();
        mesh->DropViewData();
        Mesh = std::move(mesh);
        return true;
    }
    if (std::strcmp(key, "OBJFileName") == 0) {
        OBJFileName = AfterLastSlash(value);
        return true;
    }
    if (std::strcmp(key, "FileName") == 0) {
        FileName = AfterLastSlash(value);
        return true;
    }
    struct FlagKey {
        const char* Key;
        unsigned char KVX_Object::*Flag;
    };
    static constexpr FlagKey Flags[] = {
        {"CanCastShadows", &KVX_Object::CanCastShadows},
        {"RenderDoubleSided", &KVX_Object::RenderDoubleSided},
        {"SymmetryEnabled", &KVX_Object::SymmetryEnabled},
    };
    for (const FlagKey& flag : Flags) {
        if (std::strcmp(key, flag.Key) != 0) continue;
        this->*flag.Flag = ParseKeyInt(value) != 0 ? 1 : 0;
        return true;
    }
    if (std::strcmp(key, "WireFrameColor") == 0) {
        ReadColor(WireFrameColor, value);
        return true;
    }
    if (std::strcmp(key, "SolidColor") == 0) {
        ReadColor(SolidColor, value);
        return true;
    }
    return false;
}
