// Map of this file:
//   vectors      the fast reciprocal square root, zero-safe normalising
//   samplers     clearing, attaching, sampling by depth, filling from a channel
//   shading      the specular table, ShadeQuad
//   subdivision  TessellateQuad: edge tests, new points, the ring of children
//   pools        blocks, bins, the cap
//   nodes        QuickRenderNode: channels per material run, fan quads, seam pairs
#include "Renderer/Renderer4/KVX_QuickRender.h"

#include "Renderer/Renderer4/KVX_NodePolygons.h"
#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "Renderer/Renderer4/KVX_ShadingInstance.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "materials/TWEMImageMap.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// Turns the polygons of an octree node into small flat-coloured quads. QuickRenderNode splits each
// polygon into a fan of quads, and TessellateQuad divides each of those until its edges are short
// or span few enough texels. ShadeQuad then gives each piece one colour from the material
// samplers. Opaque pieces go straight to the sink, translucent ones into depth bins shared by
// every node. A frame therefore calls ResetQuadFragments before its first node and
// DrawTranslucentQuads after its last. QuickRenderLighting is global too: QuickRenderNode sets it
// before it fills samplers or shades.
uint8_t QuickRenderLighting = 0;

namespace {

// ==== vectors ====

// 1 / sqrt(x) to about 1e-5 relative: the bit estimate and two Newton steps, the same
// bytes in every build.
float FastRsqrt(float x)
{
    uint32_t bits;
    // The bits are moved with memcpy because reading a float through an integer pointer breaks the
    // aliasing rules.
    std::memcpy(&bits, &x, 4);
    bits = 0x5f3759dfu - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, 4);
    y = y * (1.5f - 0.5f * x * y * y);
    return y * (1.5f - 0.5f * x * y * y);
}

// A zero (or non-finite) vector becomes zero: no NaN reaches a colour byte.
[[gnu::always_inline]] inline void Normalise(float* v, int n)
{
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) sum += v[k] * v[k];
    // The test is written so that a NaN sum fails it too. Very short vectors also end here:
    // components of 1e-23 have squares that underflow to 0.
    if (!(sum > 0.0f && sum < std::numeric_limits<float>::infinity())) {
        for (int k = 0; k < n; ++k) v[k] = 0.0f;
        return;
    }
    const float r = FastRsqrt(sum);
    for (int k = 0; k < n; ++k) v[k] *= r;
}

// out must not be a or b, since its first component is written before the others are computed from
// the inputs.
void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The matrix is stored by columns with the translation in elements 12 to 14. The bottom row is
// ignored and nothing is divided by w, so only affine views come out right. out must not be p.
void Transform(const float* m, const float* p, float* out)
{
    out[0] = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    out[1] = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    out[2] = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
}

// Truncates: 128 x 128 = 16384 gives 64. The product must lie in 0..65025 for the result to fit
// the byte.
uint8_t Div255(int32_t product)
{
    return static_cast<uint8_t>(product / 255);
}

// A UV difference no real edge reaches, so a sampler without a map never asks for a split, even
// after the real-time doubling.
constexpr float NoThreshold = 1e10f;

} // namespace

// ==== samplers ====

void KVX_ChannelSampler::Clear()
{
    *this = KVX_ChannelSampler{};
}

// Everything is reset first, so a null image or one with an unsupported texel size leaves the
// sampler without a map instead of with the previous one. The pixels are borrowed from the image
// and must outlive the sampler's use.
void KVX_ChannelSampler::AttachImage(TWEMImageMap* image, float texelFactor)
{
    Pixels = nullptr;
    Width = Height = BytesPerPixel = 0;
    ThresholdU = ThresholdV = NoThreshold;
    if (!image) return;
    const int32_t depth = image->GetBytesPerPixel();
    if (depth != 1 && depth != 3 && depth != 4) return;
    Pixels = image->GetPixels();
    Width = image->GetWidth();
    Height = image->GetHeight();
    BytesPerPixel = depth;
    // Has to come before the divisions below: an image HasMap refuses keeps its NoThreshold
    // values.
    if (!HasMap()) {
        Pixels = nullptr;
        return;
    }
    // The UV length of texelFactor texels. With a factor of 0.36 and a map 1024 wide, an edge
    // spanning more than about 0.00035 in u is split.
    ThresholdU = texelFactor / static_cast<float>(Width);
    ThresholdV = texelFactor / static_cast<float>(Height);
}

namespace {

// x = u - 0.5 clamped into the map, likewise y; a NaN becomes the first texel.
KVX_BilinearCell SamplerCell(const KVX_ChannelSampler& s, float x, float y)
{
    if (std::isnan(x)) x = 0.0f;
    if (std::isnan(y)) y = 0.0f;
    return KVX_ClampedCell(s.Width, s.Height, x, y);
}

uint32_t SamplerBlend(const KVX_ChannelSampler& s, const KVX_BilinearCell& c)
{
    // AttachImage admits only 1, 3 and 4 bytes per texel, so the default case is always 3.
    switch (s.BytesPerPixel) {
    case 1: return KVX_BlendColour<1>(s.Pixels, c);
    case 4: return KVX_BlendColour<4>(s.Pixels, c);
    default: return KVX_BlendColour<3>(s.Pixels, c);
    }
}

} // namespace

// Only the first byte of each texel is read: the bump and displacement steps sample it
// several times a quad.
uint8_t KVX_ChannelSampler::SampleByte(float x, float y) const
{
    // x and y are in texels here, while SampleRGB takes 0..1 coordinates. A map must be attached,
    // as Pixels is read unchecked. Texels 0 and 100 above 100 and 200, sampled in the middle, give
    // rows of 50 and 150 and the result 100.
    const KVX_BilinearCell c = SamplerCell(*this, x, y);
    const int64_t n = BytesPerPixel;
    const float top =
        static_cast<float>(Pixels[c.I00 * n]) * (1.0f - c.Fx) + static_cast<float>(Pixels[c.I10 * n]) * c.Fx;
    const float bottom =
        static_cast<float>(Pixels[c.I01 * n]) * (1.0f - c.Fx) + static_cast<float>(Pixels[c.I11 * n]) * c.Fx;
    return static_cast<uint8_t>(static_cast<int32_t>(top * (1.0f - c.Fy) + bottom * c.Fy));
}

void KVX_ChannelSampler::SampleRGB(float u, float v, uint8_t out[3]) const
{
    // The blend returns the texel packed into one word with red in the lowest byte.
    const uint32_t bits =
        SamplerBlend(*this, SamplerCell(*this, u * static_cast<float>(Width), v * static_cast<float>(Height)));
    out[0] = static_cast<uint8_t>(bits);
    out[1] = static_cast<uint8_t>(bits >> 8);
    out[2] = static_cast<uint8_t>(bits >> 16);
}

namespace {

// Truncates and clamps: 0.5 becomes 127, anything from 1 up 255. A NaN fails the first comparison
// and becomes 0, so it never reaches the integer conversion.
uint8_t ChannelByte(float c)
{
    const float v = c * 255.0f;
    return v > 0.0f ? (v < 255.0f ? static_cast<uint8_t>(v) : 255) : 0;
}

} // namespace

void FillChannelSampler(KVX_ChannelSampler& sampler, const TWEMMaterial*, const TWEMMaterialChannel* channel,
                        float texelFactor, bool withMap)
{
    // Clearing first means a missing channel leaves a neutral sampler. A channel whose map can't
    // be found still supplies its strength, offset and colour. ScaledStrength is left to the
    // caller, which knows the mesh size and the global strengths.
    sampler.Clear();
    if (!channel) return;
    sampler.Strength = channel->Strength;
    sampler.StrengthByte = ChannelByte(channel->Strength);
    sampler.Offset = channel->Offset;
    for (int k = 0; k < 3; ++k) sampler.Color[k] = ChannelByte(channel->Color[k]);
    if (!withMap) return;
    if (TWEMMaterialMap* map = GetMaterialMapByID(channel->GetMapID()))
        sampler.AttachImage(map->GetSource(), texelFactor);
}

KVX_RenderMaterial::KVX_RenderMaterial()
{
    Reset();
}

void KVX_RenderMaterial::Reset()
{
    // Elements 0, 5, 10 and 15 are the diagonal, which makes this the identity matrix.
    for (int k = 0; k < 16; ++k) Transform[k] = k % 5 == 0 ? 1.0f : 0.0f;
    LightDirection[0] = LightDirection[1] = 0.0f;
    LightDirection[2] = 1.0f;
    CullBackFaces = 0;
    EdgeScale = SplitLength2 = MinEdgeLength2 = 0.0f;
    MaxDepth = 10;
    Sink = nullptr;
    MixColors = false;
    // Channels points at this object's own members, so a memberwise copy would still refer to the
    // samplers of its source. The pointers must be set before ClearChannels, which walks them.
    KVX_ChannelSampler* samplers[6] = {&Color, &Ambient, &Specular, &Bump, &Displacement, &Transparency};
    std::copy(samplers, samplers + 6, Channels);
    ClearChannels();
}

void KVX_RenderMaterial::ClearChannels()
{
    for (KVX_ChannelSampler* s : Channels) s->Clear();
    // An extent of 1 is the edge of the clip square, so a split quad is then tested against the
    // same bounds as an unsplit one.
    ClipExtentX = ClipExtentY = 1.0f;
}

// ==== shading ====

namespace {

// Row r holds c raised to the exponent (255 / r)^2, with both c and the result scaled to 0..255.
// Smaller rows give narrower highlights.
uint8_t SpecularPow[256][256];
bool SpecularPowBuilt = false;
// In this row brightness 254 gives 134 and 250 only 10, so the highlight shows just where the
// shade is almost full.
constexpr int SpecularRow = 20; // exponent (255 / 20)^2

} // namespace

void BuildSpecularPowTable()
{
    if (SpecularPowBuilt) return;
    std::memset(SpecularPow, 0, sizeof SpecularPow);
    // Row 0 is left at zero, because its exponent would divide by zero.
    for (int r = 1; r < 256; ++r) {
        const float e = static_cast<float>(r) / 255.0f;
        const float exponent = 1.0f / (e * e);
        for (int c = 0; c < 256; ++c) {
            const float v = std::pow(static_cast<float>(c) / 255.0f, exponent) * 255.0f;
            SpecularPow[r][c] = v > 0.0f ? (v < 255.0f ? static_cast<uint8_t>(v) : 255) : 0;
        }
    }
    SpecularPowBuilt = true;
}

const uint8_t* GetSpecularPowTable()
{
    BuildSpecularPowTable();
    return &SpecularPow[0][0];
}

// Shades one piece with a single colour sampled at its centre. p are undisplaced corners, o their
// offsets or null, t the texture coordinates and c the transformed corners, of which only the
// depth is used. A triangle arrives as a quad whose last two corners are the same.
void KVX_RenderMaterial::ShadeQuad(const float (*p)[3], const float (*o)[3], const float (*t)[2], const float (*c)[3])
{
    BuildSpecularPowTable();
    float q[4][3];
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 3; ++k) q[j][k] = p[j][k] + (o ? o[j][k] : 0.0f);
    // The bytes are compared, which works because a triangle's fourth corner is an exact copy of
    // its third. Three corners are then averaged, so that the repeated one doesn't pull the centre
    // towards itself.
    const bool triangle = std::memcmp(q[3], q[2], sizeof q[2]) == 0;
    const int corners = triangle ? 3 : 4;
    const float inverse = 1.0f / static_cast<float>(corners);

    float z = 0.0f;
    for (int j = 0; j < corners; ++j) z += c[j][2];
    z *= inverse;

    // The face normal from both halves; each half faces away from the light on its own.
    float e1[3], e2[3], na[3], nb[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
        e1[k] = q[1][k] - q[0][k];
        e2[k] = q[2][k] - q[0][k];
    }
    Cross(e1, e2, na);
    if (!triangle) {
        float e3[3];
        for (int k = 0; k < 3; ++k) e3[k] = q[3][k] - q[0][k];
        Cross(e2, e3, nb);
    }
    // LightDirection is the view's eye direction, so this is the back-face test. A folded quad
    // stays if either half faces the viewer. A half without area has a dot product of 0 and
    // doesn't count as facing away.
    if (CullBackFaces) {
        const bool firstAway = Dot3(na, LightDirection) < 0.0f;
        const bool secondAway = triangle || Dot3(nb, LightDirection) < 0.0f;
        if (firstAway && secondAway) return;
    }
    // The cross products are summed before normalising, so the larger half has the greater say in
    // the normal.
    float n[3] = {na[0] + nb[0], na[1] + nb[1], na[2] + nb[2]};
    Normalise(n, 3);

    float cu = 0.0f, cv = 0.0f;
    for (int j = 0; j < corners; ++j) {
        cu += t[j][0];
        cv += t[j][1];
    }
    cu *= inverse;
    cv *= inverse;

    // The bump works on the normal alone; neither the corners nor the depth move.
    if (Bump.HasMap()) {
        // One texel from the centre towards each corner: the height differences tilt n.
        float h[4], mean = 0.0f, centre[3] = {0.0f, 0.0f, 0.0f};
        for (int j = 0; j < corners; ++j) {
            float d[2] = {t[j][0] - cu, t[j][1] - cv};
            Normalise(d, 2);
            // A corner lying on the centre in UV has a zero direction after Normalise, so it just
            // samples the centre.
            h[j] = Bump.ScaledStrength *
                   (static_cast<float>(Bump.SampleByte(static_cast<float>(Bump.Width) * cu + d[0],
                                                       static_cast<float>(Bump.Height) * cv + d[1])) /
                    255.0f);
            mean += h[j];
            for (int k = 0; k < 3; ++k) centre[k] += q[j][k];
        }
        mean *= inverse;
        for (float& k : centre) k *= inverse;
        for (int j = 0; j < corners; ++j) {
            float towards[3] = {centre[0] - q[j][0], centre[1] - q[j][1], centre[2] - q[j][2]};
            Normalise(towards, 3);
            // A corner higher than the mean pushes n from that corner towards the centre, a lower
            // one the opposite way. With a scaled strength of 0.05 and corner bytes 255, 255, 0
            // and 0 the mean is 0.025, and each corner contributes 2.5 units along its direction.
            for (int k = 0; k < 3; ++k) n[k] += towards[k] * (h[j] - mean) * 100.0f;
        }
        Normalise(n, 3);
    }

    uint8_t d[3], a[3], sp[3];
    if (Color.HasMap()) {
        Color.SampleRGB(cu, cv, d);
        if (MixColors)
            for (int k = 0; k < 3; ++k) d[k] = Div255(int32_t(Color.Color[k]) * d[k]);
    } else {
        std::copy(Color.Color, Color.Color + 3, d);
    }
    if (Ambient.HasMap()) Ambient.SampleRGB(cu, cv, a);
    else std::copy(Ambient.Color, Ambient.Color + 3, a);
    if (Specular.HasMap()) Specular.SampleRGB(cu, cv, sp);
    else std::copy(Specular.Color, Specular.Color + 3, sp);
    int32_t alpha = 255 - Transparency.StrengthByte;
    if (Transparency.HasMap()) {
        uint8_t texel[3];
        Transparency.SampleRGB(cu, cv, texel);
        // A white texel is opaque whatever the strength, and a black one gets the full
        // transparency. Strength 128 with texel 55 removes 128 x 200 / 255 = 100 and leaves an
        // alpha of 155.
        alpha = 255 - Div255(int32_t(Transparency.StrengthByte) * (255 - texel[0]));
    }

    const float e = QuickRenderLighting ? Dot3(n, LightDirection) : 1.0f;
    const float lit = e > 0.0f ? (e < 1.0f ? e : 1.0f) : 0.0f; // a NaN is no light
    // The added 0.2 keeps faces turned away from the light at 51 rather than black. A light of 0.5
    // gives 178.
    const int32_t l = static_cast<int32_t>(255.0f * std::fmin(1.0f, lit + 0.2f));
    // The shadow fades as the quad grows more transparent. With l = 178, an alpha of 255 keeps
    // 178, an alpha of 128 gives 255 - 38 = 217, and an alpha of 0 gives full light.
    const int32_t s = 255 - Div255((255 - l) * alpha);
    uint8_t out[3];
    for (int k = 0; k < 3; ++k) {
        // Ambient and shade are added and capped before they scale the colour: ambient 0, shade
        // 178 and colour 200 give 139. With lighting on, the result is also kept at or above the
        // ambient byte before the highlight is added.
        const uint8_t b = Div255(std::min(int32_t(a[k]) + s, 255) * d[k]);
        if (QuickRenderLighting) {
            const int32_t h = SpecularPow[SpecularRow][s];
            out[k] = static_cast<uint8_t>(std::min(std::max<int32_t>(b, a[k]) + Div255(int32_t(sp[k]) * h), 255));
        } else {
            out[k] = b;
        }
    }

    // Opaque quads never ask for a fragment, so they neither fill the pool nor count towards its
    // cap.
    KVX_QuadFragment* fragment = alpha == 255 ? nullptr : AddTranslucentQuad(z);
    if (!fragment) {
        // Opaque, or translucent beyond what the bins can take: drawn at once.
        if (Sink) Sink->OpaqueQuad(out, q);
        return;
    }
    // The fragment is already linked into its bin and may hold values from an earlier frame, so
    // colour, alpha and all four corners have to be written here.
    std::copy(out, out + 3, fragment->Color);
    fragment->Color[3] = static_cast<uint8_t>(alpha);
    std::memcpy(fragment->Corners, q, sizeof q);
}

// ==== subdivision ====

namespace {

// One ring position of a quad: a corner, or the midpoint of the edge after it.
struct RingPoint {
    // Other is filled only when the quad has seam pairs, and it means nothing at corner positions.
    float P[3], O[3], N[3], T[2];
    float Other[2]; // midpoints: the other side's coordinates here (seams)
};

bool Near8(const float* a, const float* b)
{
    return std::fabs(a[0] - b[0]) < 1e-8f && std::fabs(a[1] - b[1]) < 1e-8f;
}

} // namespace

void TessellateQuad(KVX_RenderMaterial& r, const float (*p)[3], const float (*o)[3], const float (*n)[3],
                    const float (*t)[2], const KVX_SeamPair* seams, float (*clip)[3], int32_t depth)
{
    // Transforms the displaced corners into clip, then drops, shades or divides the quad. clip is
    // output for the caller's array, and seams is null when both sides of every edge share their
    // texture coordinates. p stays undisplaced through all levels, with the movement kept in o.
    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
    for (int j = 0; j < 4; ++j) {
        const float q[3] = {p[j][0] + o[j][0], p[j][1] + o[j][1], p[j][2] + o[j][2]};
        Transform(r.Transform, q, clip[j]);
        if (j == 0 || clip[j][0] < minX) minX = clip[j][0];
        if (j == 0 || clip[j][0] > maxX) maxX = clip[j][0];
        if (j == 0 || clip[j][1] < minY) minY = clip[j][1];
        if (j == 0 || clip[j][1] > maxY) maxY = clip[j][1];
    }

    // Only these three maps cause splits. Ambient, specular and transparency are sampled at
    // whatever size the pieces end up.
    const KVX_ChannelSampler* fine[3] = {&r.Color, &r.Bump, &r.Displacement};
    bool split[4] = {}, anySplit = false, displaced = false, tiny = false;
    for (int j = 0; j < 4; ++j) {
        const int k = (j + 1) & 3;
        float e = 0.0f;
        for (int a = 0; a < 3; ++a) e += (p[j][a] - p[k][a]) * (p[j][a] - p[k][a]);
        e *= r.EdgeScale;
        // This check precedes the length test below, so edges too short to split still mark the
        // quad as tiny. The zero-length edge of a triangle does so too.
        if (e < r.MinEdgeLength2) tiny = true;
        if (e < r.SplitLength2) continue;
        float du = std::fabs(t[j][0] - t[k][0]), dv = std::fabs(t[j][1] - t[k][1]);
        if (seams) {
            // The shorter UV span of the two sides decides. The polygon across the seam sees the
            // same two spans, so it comes to the same answer for this edge and no gap opens along
            // it.
            du = std::min(du, std::fabs(seams[j].Start[0] - seams[j].End[0]));
            dv = std::min(dv, std::fabs(seams[j].Start[1] - seams[j].End[1]));
        }
        // The loop doesn't stop at the first map that asks for a split, because displaced must
        // also be set when Displacement, the last one, asks.
        for (const KVX_ChannelSampler* s : fine) {
            if (!s->HasMap() || !(du > s->ThresholdU || dv > s->ThresholdV)) continue;
            split[j] = true;
            if (s == &r.Displacement) displaced = true;
        }
        anySplit |= split[j];
    }
    const float ex = !tiny && anySplit ? r.ClipExtentX : 1.0f;
    const float ey = !tiny && anySplit ? r.ClipExtentY : 1.0f;
    // The quad is dropped only when its whole box lies beyond one side, so a large quad covering
    // the view stays. Depth isn't tested.
    if (minX > ex || maxX < -ex || minY > ey || maxY < -ey) return;
    // The depth limit guarantees an end. Each level makes at most four children, so ten levels
    // give at most 4^10 = 1048576 pieces from one quad.
    if (!anySplit || depth >= r.MaxDepth) {
        r.ShadeQuad(p, o, t, clip);
        return;
    }

    // The ring: corner j at 2j, the midpoint of edge j at 2j + 1.
    RingPoint ring[8], centre = {};
    for (int j = 0; j < 4; ++j) {
        RingPoint& c = ring[2 * j];
        std::copy(p[j], p[j] + 3, c.P);
        std::copy(o[j], o[j] + 3, c.O);
        std::copy(n[j], n[j] + 3, c.N);
        std::copy(t[j], t[j] + 2, c.T);
        // The sums rely on centre starting at zero. Its offset begins as the mean of the corner
        // offsets and keeps that value unless the displacement map is sampled below.
        for (int a = 0; a < 3; ++a) {
            centre.P[a] += 0.25f * p[j][a];
            centre.O[a] += 0.25f * o[j][a];
            centre.N[a] += 0.25f * n[j][a];
        }
        for (int a = 0; a < 2; ++a) centre.T[a] += 0.25f * t[j][a];
    }
    for (int j = 0; j < 4; ++j) {
        const int k = (j + 1) & 3;
        RingPoint& m = ring[2 * j + 1];
        for (int a = 0; a < 3; ++a) {
            m.P[a] = 0.5f * (p[j][a] + p[k][a]);
            m.O[a] = 0.5f * (o[j][a] + o[k][a]);
            // The averaged normal isn't brought back to unit length, so a displaced point moves
            // less where the corner normals diverge.
            m.N[a] = 0.5f * (n[j][a] + n[k][a]);
        }
        for (int a = 0; a < 2; ++a) {
            m.T[a] = 0.5f * (t[j][a] + t[k][a]);
            if (seams) m.Other[a] = 0.5f * (seams[j].Start[a] + seams[j].End[a]);
        }
    }
    if (displaced) {
        // Both sides of a seam are averaged, so the shared point moves alike in both polygons.
        const KVX_ChannelSampler& d = r.Displacement;
        const float w = static_cast<float>(d.Width), h = static_cast<float>(d.Height);
        auto height = [&](const float* uv) {
            // The map's Offset is the level that doesn't move the surface. Byte 255 with Offset
            // 0.5 and a scaled strength of 2 gives (1 - 0.5) x 2 = 1.
            return (static_cast<float>(d.SampleByte(uv[0] * w, uv[1] * h)) / 255.0f - d.Offset) * d.ScaledStrength;
        };
        for (int j = 0; j < 4; ++j) {
            RingPoint& m = ring[2 * j + 1];
            float amount = height(m.T) * (seams ? 0.5f : 1.0f);
            if (seams) amount += height(m.Other) * 0.5f;
            // Replaces the averaged offset, so new points follow the map while the corners keep
            // what they were given.
            for (int a = 0; a < 3; ++a) m.O[a] = amount * m.N[a];
        }
        const float amount = height(centre.T);
        for (int a = 0; a < 3; ++a) centre.O[a] = amount * centre.N[a];
    }

    // Corners are always part of the ring, midpoints only where their edge is split. An unsplit
    // edge therefore gains no point its neighbour wouldn't have.
    auto present = [&](int i) { return (i & 1) == 0 || split[i >> 1]; };
    auto next = [&](int i) {
        do i = (i + 1) & 7;
        while (!present(i));
        return i;
    };
    int start;
    // The walk starts at a split edge's midpoint. When edges 3 and 0 are both split it starts at
    // 7, so the first child is the one around corner 0.
    if (split[0]) start = split[3] ? 7 : 1;
    else if (split[1]) start = 3;
    else if (split[2]) start = 5;
    else start = 7;
    // The other side's coordinates of the child edge from ring position a to the next
    // present one, b: both lie on parent edge a / 2, at its pair's ends or midpoint.
    auto otherPair = [&](int a, int b, KVX_SeamPair& pair) {
        // Corner 2j and midpoint 2j + 1 both halve to j, the parent edge that begins at that
        // corner.
        const KVX_SeamPair& parent = seams[a >> 1];
        const float* start = (a & 1) ? ring[a].Other : parent.Start;
        const float* end = (b & 1) ? ring[b].Other : parent.End;
        std::copy(start, start + 2, pair.Start);
        std::copy(end, end + 2, pair.End);
    };

    // The children write their transformed corners here, leaving the caller's clip array as this
    // level computed it.
    float scratch[4][3];
    for (int l = start;;) {
        // Each child takes the centre and three ring positions in a row. With only edge 0 split
        // the ring is 1, 2, 4, 6, 0: the children are (centre, 1, 2, 4), (centre, 4, 6, 0) and,
        // the ring being used up, the triangle (centre, 0, 1, 1).
        const int i = next(l);
        const bool last = i == start;
        const int m = last ? i : next(i);
        const RingPoint* child[4] = {&centre, &ring[l], &ring[i], &ring[m]};
        float cp[4][3], co[4][3], cn[4][3], ct[4][2];
        for (int j = 0; j < 4; ++j) {
            std::copy(child[j]->P, child[j]->P + 3, cp[j]);
            std::copy(child[j]->O, child[j]->O + 3, co[j]);
            std::copy(child[j]->N, child[j]->N + 3, cn[j]);
            std::copy(child[j]->T, child[j]->T + 2, ct[j]);
        }
        KVX_SeamPair pairs[4];
        const KVX_SeamPair* childSeams = nullptr;
        if (seams) {
            auto own = [&](KVX_SeamPair& pair, int from, int to) {
                std::copy(ct[from], ct[from] + 2, pair.Start);
                std::copy(ct[to], ct[to] + 2, pair.End);
            };
            // Child edges 0 and 3 run to the centre, inside the parent polygon, so both of their
            // sides have the same coordinates.
            own(pairs[0], 0, 1);
            otherPair(l, i, pairs[1]);
            otherPair(i, m, pairs[2]);
            own(pairs[3], 3, 0);
            const bool same = Near8(pairs[1].Start, ct[1]) && Near8(pairs[1].End, ct[2]) &&
                              Near8(pairs[2].Start, ct[2]) && Near8(pairs[2].End, ct[3]);
            // Once a child no longer touches a differing seam its pairs are dropped, which spares
            // the second height sample at every level below.
            if (!same) childSeams = pairs;
        }
        TessellateQuad(r, cp, co, cn, ct, childSeams, scratch, depth + 1);
        l = m;
        if (last || m == start) break;
    }
}

// ==== pools ====

namespace {

// Blocks are kept from frame to frame and refilled from the start. Used counts the fragments taken
// from the current block, and -1 in CurrentBlock means nothing can be handed out before a reset.
// Each bin is the head of a list linked through Next.
struct FragmentPools {
    std::vector<KVX_QuadFragment*> Blocks;
    int32_t CurrentBlock = -1;
    int32_t Used = -1;
    int64_t Filed = 0; // this frame
    int64_t Cap = 2000000;
    bool Warned = false;
    KVX_QuadFragment* Bins[QuadDepthBins] = {};
    int32_t LowestBin = QuadDepthBins;
    int32_t HighestBin = 0;
};

FragmentPools& Pools()
{
    static FragmentPools pools;
    return pools;
}

KVX_QuadFragment* NewBlock()
{
    // A failed allocation returns null instead of throwing, and callers treat it like a full pool.
    return new (std::nothrow) KVX_QuadFragment[QuadFragmentsPerBlock];
}

// Once a frame: the quads beyond the bins are drawn opaque.
void WarnOverflow(FragmentPools& f)
{
    if (f.Warned) return;
    f.Warned = true;
    WEMSystem().ShowWarning("The quick render view has more translucent quads than it can sort; the rest are drawn "
                            "opaque");
}

} // namespace

// Must run before a frame's first quad. The bins are emptied because their lists point into
// fragments that are about to be handed out again; the memory itself is kept.
void ResetQuadFragments()
{
    FragmentPools& f = Pools();
    f.LowestBin = QuadDepthBins;
    f.HighestBin = 0;
    f.Filed = 0;
    f.Warned = false;
    std::fill(f.Bins, f.Bins + QuadDepthBins, nullptr);
    if (f.Blocks.empty())
        if (KVX_QuadFragment* block = NewBlock()) f.Blocks.push_back(block);
    f.CurrentBlock = f.Blocks.empty() ? -1 : 0;
    f.Used = f.Blocks.empty() ? -1 : 0;
}

KVX_QuadFragment* AllocQuadFragment()
{
    FragmentPools& f = Pools();
    if (f.CurrentBlock < 0) return nullptr; // no reset since the pools were freed
    if (f.Filed >= f.Cap) {
        WarnOverflow(f);
        return nullptr;
    }
    // A block left from an earlier frame is used before a new one is allocated.
    if (f.Used >= QuadFragmentsPerBlock) {
        if (f.CurrentBlock + 1 >= int32_t(f.Blocks.size())) {
            KVX_QuadFragment* block = NewBlock();
            if (!block) {
                WarnOverflow(f);
                return nullptr;
            }
            f.Blocks.push_back(block);
        }
        ++f.CurrentBlock;
        f.Used = 0;
    }
    ++f.Filed;
    // The fragment isn't cleared, so the caller has to set every member it relies on.
    return &f.Blocks[size_t(f.CurrentBlock)][f.Used++];
}

KVX_QuadFragment* AddTranslucentQuad(float z)
{
    FragmentPools& f = Pools();
    // Depth 1 lands in bin 0, 0 in the middle and -1 in the last bin, with values outside clamped.
    // A NaN fails the comparison below and goes to bin 0.
    const float scaled = (1.0f - z) * 0.5f * static_cast<float>(QuadDepthBins);
    const int32_t bin = scaled > 0.0f ? (scaled < float(QuadDepthBins - 1) ? int32_t(scaled) : QuadDepthBins - 1) : 0;
    KVX_QuadFragment* fragment = AllocQuadFragment();
    // The bin range is widened only after this check, so a refused quad leaves the bins as they
    // were.
    if (!fragment) return nullptr;
    f.LowestBin = std::min(f.LowestBin, bin);
    f.HighestBin = std::max(f.HighestBin, bin);
    fragment->Next = f.Bins[bin];
    f.Bins[bin] = fragment;
    return fragment;
}

// Draws from the greatest depth value to the smallest. Within one bin there is no sorting: the
// quad added last comes first. The lists stay filled until the next reset, so a second call draws
// the same quads again. With nothing filed the range is empty and only the begin and end calls are
// made.
void DrawTranslucentQuads(KVX_QuadSink& sink)
{
    FragmentPools& f = Pools();
    sink.BeginTranslucent();
    for (int32_t b = f.LowestBin; b <= f.HighestBin; ++b)
        for (const KVX_QuadFragment* q = f.Bins[b]; q; q = q->Next) sink.TranslucentQuad(*q);
    sink.EndTranslucent();
}

// Every fragment pointer becomes invalid, so the bins are emptied along with the blocks. Until the
// next reset AllocQuadFragment returns null and translucent quads are drawn opaque.
void FreeQuadFragmentPools()
{
    FragmentPools& f = Pools();
    for (KVX_QuadFragment* block : f.Blocks) delete[] block;
    std::vector<KVX_QuadFragment*>().swap(f.Blocks);
    f.CurrentBlock = f.Used = -1;
    std::fill(f.Bins, f.Bins + QuadDepthBins, nullptr);
    f.LowestBin = QuadDepthBins;
    f.HighestBin = 0;
}

void SetQuadFragmentCap(int64_t cap)
{
    Pools().Cap = cap;
}

int32_t GetQuadFragmentBlockCount()
{
    return int32_t(Pools().Blocks.size());
}

// ==== nodes ====

namespace {

// The square of 0.08, compared with edge lengths after division by the zoom.
constexpr float MinEdgeLength2 = 0.0064f;
constexpr float SeamTolerance = 1e-8f;

// These defaults apply when there is no render manager to read from.
struct QuickRenderSettings {
    float Quality = 0.8f;
    bool RealTime = false;
    float GlobalDisplacement = 1.0f, GlobalBump = 1.0f;
    bool Mix = false, ColorMaps = true, BumpMaps = true, TransparencyMaps = true, DisplacementMaps = true,
         SpecularMaps = true, AmbientMaps = true;
};

QuickRenderSettings CurrentSettings()
{
    QuickRenderSettings q;
    KVX_WorkerManager* m = GetManagers();
    if (m && m->RenderManager) {
        const KVX_RenderManager& r = *m->RenderManager;
        q.Quality = r.RenderQuality;
        q.GlobalDisplacement = r.GlobalDisplacementStrength;
        q.GlobalBump = r.GlobalBumpStrength;
        q.Mix = r.RenderMixColors;
        q.ColorMaps = r.RenderColorMaps;
        q.BumpMaps = r.RenderBumpMaps;
        q.TransparencyMaps = r.RenderTransparencyMaps;
        q.DisplacementMaps = r.RenderDisplacementMaps;
        q.SpecularMaps = r.RenderSpecularMaps;
        q.AmbientMaps = r.RenderAmbientMaps;
    }
    q.RealTime = m && m->ViewportManager && m->ViewportManager->RealTimeDrawing != 0;
    return q;
}

// The six samplers for a run of polygons of one material.
void FillMaterialChannels(KVX_RenderMaterial& r, const TWEMMaterial* material, const QuickRenderSettings& q,
                          float texelFactor, float diagonal)
{
    // Clearing first keeps the previous material's maps from showing through in channels that are
    // switched off, or when there is no material at all.
    r.ClearChannels();
    if (!material) return;
    const bool lit = QuickRenderLighting != 0;
    if (q.DisplacementMaps) {
        FillChannelSampler(r.Displacement, material, material->GetChannel("Displacement"), texelFactor);
        // The strength is relative to the mesh's size, so the same material displaces a large and
        // a small mesh in proportion.
        r.Displacement.ScaledStrength = r.Displacement.Strength * diagonal * q.GlobalDisplacement;
    }
    if (q.BumpMaps && lit) {
        FillChannelSampler(r.Bump, material, material->GetChannel("Bump"), texelFactor);
        r.Bump.ScaledStrength = r.Bump.Strength * 0.05f * q.GlobalBump;
    }
    // With colour maps off the material's colour still shows, without its map.
    FillChannelSampler(r.Color, material, material->GetChannel("Color"), texelFactor, q.ColorMaps);
    if (q.SpecularMaps && lit) FillChannelSampler(r.Specular, material, material->GetChannel("Specular"), texelFactor);
    if (q.AmbientMaps && lit) FillChannelSampler(r.Ambient, material, material->GetChannel("Ambient"), texelFactor);
    if (q.TransparencyMaps)
        FillChannelSampler(r.Transparency, material, material->GetChannel("Transparency"), texelFactor);
    // Doubling lets an edge span twice as many texels before it splits, which makes fewer pieces
    // while the view is drawn in real time.
    if (q.RealTime)
        for (KVX_ChannelSampler* s : r.Channels) {
            s->ThresholdU *= 2.0f;
            s->ThresholdV *= 2.0f;
        }
}

} // namespace

void QuickRenderNode(const KVX_Renderer4State& state, TWEMOctreeNode<int>* node, KVX_QuadSink& sink)
{
    KVX_NodePolygons n;
    if (!n.Load(node)) return;
    KVX_MeshRoot& mesh = *n.Mesh;
    const KVX_Mesh* base = mesh.GetBaseMesh();
    if (!base || static_cast<const KVX_MeshRoot*>(base) != &mesh) return;
    const int32_t vertexCount = mesh.GetVCount();
    const float* offsets = mesh.GetDisplacementOffsets().GetData();
    // Offsets and normals are later indexed by vertex without further checks, so arrays shorter
    // than the vertex count end the node here.
    if (!offsets || mesh.GetDisplacementOffsets().GetCount() < size_t(vertexCount) || !n.VertexNormals ||
        mesh.GetVertexNormals().GetCount() < size_t(vertexCount))
        return;

    KVX_RenderMaterial r;
    r.Sink = &sink;
    QuickRenderLighting = state.UseLighting ? 1 : 0;
    const QuickRenderSettings q = CurrentSettings();
    r.MixColors = q.Mix;
    // std::clamp lets a NaN through, so it is replaced first. Real-time drawing always uses the
    // lowest quality.
    const float quality = q.RealTime ? 0.0f : std::clamp(std::isnan(q.Quality) ? 0.0f : q.Quality, 0.0f, 1.0f);
    const float texelFactor = 1.0f - 0.8f * quality;
    const KVX_Viewport& view = state.Viewport;
    const float m = static_cast<float>(std::min(view.Width, view.Height));
    // A 1920 x 1080 view at quality 0.8 gives 924 x 0.8 + 100 = 839 and a split length of about
    // 0.0048. Quality 0 gives 100 and 0.04 for any view size.
    const int32_t splits = static_cast<int32_t>((std::clamp(m, 100.0f, 1024.0f) - 100.0f) * quality + 100.0f);
    const float split = 4.0f / static_cast<float>(splits);
    r.SplitLength2 = split * split;
    const float zoom = view.GetEffectiveZoom();
    // Edge lengths are compared squared, so the zoom is squared as well.
    r.EdgeScale = 1.0f / (zoom * zoom);
    std::copy(view.ModelViewProjection.m, view.ModelViewProjection.m + 16, r.Transform);
    std::copy(view.EyeDirection, view.EyeDirection + 3, r.LightDirection);
    r.CullBackFaces = state.CullBackFaces ? 1 : 0;
    r.MinEdgeLength2 = MinEdgeLength2;

    const float diagonal = mesh.Size;
    const float* uv = n.UV;
    static const float zeroUV[2] = {0.0f, 0.0f};
    auto coordinates = [&](int32_t tv) { return tv >= 0 && tv < n.UVCount ? uv + 2 * size_t(tv) : zeroUV; };
    auto vertexOK = [&](int32_t v) { return v >= 0 && v < vertexCount; };

    sink.BeginOpaque();
    // Samplers are refilled only when the material changes, so runs of one material share the
    // work. A leading index of -1 matches this start value and keeps the cleared samplers.
    int32_t lastMaterial = -1;
    for (int32_t i = n.Start; i < n.End; ++i) {
        // Leaves the loop rather than the function, so that EndOpaque still closes the pass.
        if (state.CancelRender.load(std::memory_order_relaxed)) break;
        const int32_t p = n.Visible[i];
        const int32_t corners = mesh.GetPolygonCornerCount(p);
        const int32_t material = mesh.GetPolygonMaterialIndex(p);
        if (material != lastMaterial) {
            lastMaterial = material;
            FillMaterialChannels(r, mesh.GetMaterial(material), q, texelFactor, diagonal);
        }
        // Every quad of the fan starts at corner 0. Five corners give (0, 1, 2, 3) and then (0, 3,
        // 4, 5); slot 5 doesn't exist, so it repeats 4 and makes a triangle.
        const int32_t quads = corners >= 3 ? (corners - 1) / 2 : 0;
        for (int32_t k = 0; k < quads; ++k) {
            int32_t slot[4] = {0, 2 * k + 1, 2 * k + 2, 2 * k + 3};
            if (slot[3] == corners) slot[3] = 2 * k + 2;
            int32_t v[4], tv[4];
            bool valid = true;
            for (int j = 0; j < 4; ++j) {
                v[j] = mesh.GetPolygonVertex(p, slot[j]);
                tv[j] = mesh.GetPolygonTVertex(p, slot[j]);
                valid &= vertexOK(v[j]);
            }
            if (!valid) continue;
            float P[4][3], O[4][3], N[4][3], T[4][2], C[4][3];
            for (int j = 0; j < 4; ++j) {
                std::copy(n.Positions + 3 * size_t(v[j]), n.Positions + 3 * size_t(v[j]) + 3, P[j]);
                // The pass's offsets use the map's own scale; new points add the global strength.
                for (int a = 0; a < 3; ++a) O[j][a] = offsets[3 * size_t(v[j]) + a] * q.GlobalDisplacement;
                std::copy(n.VertexNormals + 3 * size_t(v[j]), n.VertexNormals + 3 * size_t(v[j]) + 3, N[j]);
                const float* t = coordinates(tv[j]);
                T[j][0] = t[0];
                T[j][1] = t[1];
            }
            // Each edge as the polygon across a UV seam sees it; an edge with a texture
            // vertex outside the list has no pair.
            KVX_SeamPair seams[4];
            bool anySeam = false;
            for (int j = 0; j < 4; ++j) {
                const int jn = (j + 1) & 3;
                // Pairs start as the polygon's own coordinates. Edges skipped below keep them, and
                // averaging both sides then yields the same height as a single sample.
                std::copy(T[j], T[j] + 2, seams[j].Start);
                std::copy(T[jn], T[jn] + 2, seams[j].End);
                if (j == 3 && k + 1 < quads) continue; // the diagonal inside the fan
                // Equal vertices are the collapsed edge of a triangle, which has no neighbour to
                // look up.
                if (v[j] == v[jn] || tv[j] < 0 || tv[j] >= n.UVCount || tv[jn] < 0 || tv[jn] >= n.UVCount) continue;
                const TWEMEdge* edge = base->FindEdge(v[j], v[jn]);
                if (!edge) continue;
                int32_t atA = -1, atB = -1;
                TWEMPolyMesh::FindEdgeOtherSide(*edge, v[j], tv[j], tv[jn], atA, atB);
                if (atA < 0 || atA >= n.UVCount || atB < 0 || atB >= n.UVCount) continue;
                const float* a = uv + 2 * size_t(atA);
                const float* b = uv + 2 * size_t(atB);
                if (std::fabs(a[0] - T[j][0]) >= SeamTolerance || std::fabs(a[1] - T[j][1]) >= SeamTolerance ||
                    std::fabs(b[0] - T[jn][0]) >= SeamTolerance || std::fabs(b[1] - T[jn][1]) >= SeamTolerance) {
                    std::copy(a, a + 2, seams[j].Start);
                    std::copy(b, b + 2, seams[j].End);
                    anySeam = true;
                }
            }
            const bool triangle = slot[3] == slot[2];
            for (int j = 0; j < 4; ++j) {
                const float qj[3] = {P[j][0] + O[j][0], P[j][1] + O[j][1], P[j][2] + O[j][2]};
                Transform(r.Transform, qj, C[j]);
            }
            // Whole quads facing away are skipped before any subdivision. With a displacement map
            // this can't be decided yet, as new points may turn some pieces towards the viewer, so
            // ShadeQuad tests each piece instead.
            if (r.CullBackFaces && !r.Displacement.HasMap()) {
                const float a1 = (C[1][0] - C[0][0]) * (C[2][1] - C[0][1]) - (C[1][1] - C[0][1]) * (C[2][0] - C[0][0]);
                const float a2 = (C[3][1] - C[0][1]) * (C[2][0] - C[0][0]) - (C[2][1] - C[0][1]) * (C[3][0] - C[0][0]);
                // The values are twice the signed screen areas of the two halves. Corners (0, 0),
                // (1, 0), (1, 1) give 1 and are kept, while the reverse order gives -1. Halves
                // without area count as turned away here.
                if (a1 < 1e-30f && (triangle || a2 < 1e-30f)) continue;
            }
            TessellateQuad(r, P, O, N, T, anySeam ? seams : nullptr, C, 0);
        }
    }
    sink.EndOpaque();
}
