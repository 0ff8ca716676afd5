#pragma once
// The quick render view: each polygon cut into a fan of quads, the quads split until their
// edges are short on screen or finer than the maps' texels, new points displaced by the
// displacement map, each final quad shaded (diffuse, ambient, specular, bump, transparency)
// and handed to a sink: opaque quads at once, translucent ones into depth bins that the end
// of the frame draws back to front. The sink is OpenGL in the program and a recorder in the
// tests and benchmarks; nothing here calls OpenGL.
//
// GUI thread only: the fragment pools, the bins, the specular table and QuickRenderLighting
// are program-wide and unlocked.
//
// Map of this file:
//   samplers and the material
//   quads and their sink
//   fragment pools and depth bins
//   drawing a node
#include <cstdint>

class KVX_Renderer4State;
class TWEMImageMap;
class TWEMMaterial;
class TWEMMaterialChannel;
template <class T>
class TWEMOctreeNode;

// ==== samplers and the material ====

// One material channel prepared for sampling.
struct KVX_ChannelSampler {
    const uint8_t* Pixels = nullptr; // the map's pixels, BytesPerPixel each; null without a map
    int32_t Width = 0, Height = 0;
    int32_t BytesPerPixel = 0; // 1, 3 or 4
    float Strength = 0.0f;
    uint8_t StrengthByte = 0;    // clamp(trunc(Strength x 255), 0, 255)
    float ScaledStrength = 0.0f; // set by whoever fills the sampler
    float Offset = 0.0f;
    uint8_t Color[3] = {};    // trunc(channel colour x 255)
    float ThresholdU = 1e10f; // texel factor / Width: the wanted texel size in UV
    float ThresholdV = 1e10f;

    // All zero, both thresholds 1e10.
    void Clear();
    // The image's pixels and size, thresholds from the texel factor; no image, no pixels or
    // a depth other than 1, 3 and 4 give no map.
    void AttachImage(TWEMImageMap* image, float texelFactor);
    bool HasMap() const { return Pixels && Width > 0 && Height > 0; }
    // The first byte of the texels, bilinear at texel coordinates (x - 0.5, y - 0.5), each
    // clamped to the map; a NaN counts as the first texel. Needs a map.
    uint8_t SampleByte(float x, float y) const;
    // The colour (grey gives R = G = B) at texture coordinates (u, v); needs a map.
    void SampleRGB(float u, float v, uint8_t out[3]) const;
};

// Clears the sampler; with a channel, its strength, offset and colour, and its map (when
// the map id resolves) with the texel factor.
void FillChannelSampler(KVX_ChannelSampler& sampler, const TWEMMaterial* material, const TWEMMaterialChannel* channel,
                        float texelFactor, bool withMap = true);

class KVX_QuadSink;

// The quick render's record of one material and the view.
struct KVX_RenderMaterial {
    float Transform[16]; // the combined view-projection matrix, no division by w
    float LightDirection[3];
    uint8_t CullBackFaces = 0;
    float EdgeScale = 1.0f;
    float SplitLength2 = 0.0f;
    float MinEdgeLength2 = 0.0f;
    int32_t MaxDepth = 10;
    float ClipExtentX = 1.0f, ClipExtentY = 1.0f;
    KVX_ChannelSampler Color, Ambient, Specular, Bump, Displacement, Transparency;
    KVX_ChannelSampler* Channels[6];
    KVX_QuadSink* Sink = nullptr; // where ShadeQuad sends its quads
    bool MixColors = false;       // colour-map texels times the channel colour

    KVX_RenderMaterial();
    // Identity transform, light (0, 0, 1), depth 10, samplers cleared, clip extents 1.
    void Reset();
    void ClearChannels();
    // Colours quad (P + O) and sends it: opaque to the sink, translucent to its depth bin.
    // A quad whose last point is its third is a triangle. O may be null.
    void ShadeQuad(const float (*p)[3], const float (*o)[3], const float (*t)[2], const float (*c)[3]);
};

// Texture coordinates of one edge as the polygon across it sees them.
struct KVX_SeamPair {
    float Start[2], End[2];
};

// Splits one quad until its edges are short or fine enough, then shades the pieces.
// seams: one pair per edge, or null. clip receives the four clip-space corners.
void TessellateQuad(KVX_RenderMaterial& material, const float (*p)[3], const float (*o)[3], const float (*n)[3],
                    const float (*t)[2], const KVX_SeamPair* seams, float (*clip)[3], int32_t depth);

// 256 x 256 bytes: [r][c] = clamp(trunc(powf(c / 255, 1 / (r / 255)^2) x 255), 0, 255),
// row 0 zero. Built once.
void BuildSpecularPowTable();
const uint8_t* GetSpecularPowTable();

// Whether the quick render lights its quads; set for each node from the view.
extern uint8_t QuickRenderLighting;

// ==== quads and their sink ====

// A translucent quad waiting to be drawn.
struct KVX_QuadFragment {
    uint8_t Color[4]; // R, G, B, alpha
    float Corners[4][3];
    KVX_QuadFragment* Next;
};

class KVX_QuadSink {
public:
    virtual ~KVX_QuadSink() = default;
    // Around the opaque quads of one node.
    virtual void BeginOpaque() {}
    virtual void OpaqueQuad(const uint8_t rgb[3], const float (*corners)[3]) = 0;
    virtual void EndOpaque() {}
    // Around the translucent quads of a frame, back to front.
    virtual void BeginTranslucent() {}
    virtual void TranslucentQuad(const KVX_QuadFragment& fragment) = 0;
    virtual void EndTranslucent() {}
};

// ==== fragment pools and depth bins ====

constexpr int32_t QuadFragmentsPerBlock = 10000;
constexpr int32_t QuadDepthBins = 10000;

// Empties the bins and starts again at the first block (made when there is none).
void ResetQuadFragments();
// The next free fragment; null without a reset since the pools were freed, when a block
// cannot be made, or past the frame's cap.
KVX_QuadFragment* AllocQuadFragment();
// A fragment filed at the head of the bin of clip depth z; null as AllocQuadFragment.
KVX_QuadFragment* AddTranslucentQuad(float z);
// The bins from the farthest to the nearest, each from its head.
void DrawTranslucentQuads(KVX_QuadSink& sink);
// Frees every block and empties the bins; a reset must come before the next fragment.
void FreeQuadFragmentPools();
// Fragments a frame may file; past it quads are drawn opaque with one warning a frame.
void SetQuadFragmentCap(int64_t cap);
// Blocks held (for tests and the benchmark).
int32_t GetQuadFragmentBlockCount();

// ==== drawing a node ====

// The quick render view of one node of the state's render into the sink: the render
// state's viewport, options and CancelRender, the render manager's settings, the viewport
// manager's real-time drawing. The mesh's displacement offsets must be current
// (UpdateDisplacement); a mesh without them, or not its own base mesh, draws nothing.
void QuickRenderNode(const KVX_Renderer4State& state, TWEMOctreeNode<int>* node, KVX_QuadSink& sink);
