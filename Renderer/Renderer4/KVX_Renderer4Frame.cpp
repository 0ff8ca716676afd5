// The once-per-frame work of a render: the projection fitted to the scene, the viewport's
// background, the lighting and mesh state of the OpenGL kind, the end of a frame, and the
// software picture shown in its viewport. What the software kind does on the render thread
// makes no OpenGL call.
//
// Map of this file:
//   projection
//   background       the shared checker, its texture, the capture for the software kind
//   lighting and mesh state
//   end of a frame
//   presenting
#include "Renderer/Renderer4/KVX_Renderer4.h"

#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/GLHelpers.h"
#include "foundation/KeptGLPictures.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMTiledImage.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_ViewportManager.h"

#include <GL/gl.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#ifndef GL_LIGHT_MODEL_COLOR_CONTROL
#define GL_LIGHT_MODEL_COLOR_CONTROL 0x81F8
#endif
#ifndef GL_SINGLE_COLOR
#define GL_SINGLE_COLOR 0x81F9
#endif
#ifndef GL_SEPARATE_SPECULAR_COLOR
#define GL_SEPARATE_SPECULAR_COLOR 0x81FA
#endif
#ifndef GL_RESCALE_NORMAL
#define GL_RESCALE_NORMAL 0x803A
#endif

namespace {

// ==== projection ====

// The rectangle's lower edge in GL window coordinates.
int32_t LowerEdge(const KVX_Viewport& v)
{
    return GetCanvasHeightFromSource() - v.Y - v.Height;
}

void LoadMatrix(GLenum mode, const TWEMMatrix4& matrix)
{
    glMatrixMode(mode);
    glLoadIdentity();
    glMultMatrixf(matrix.m);
}

// ==== background ====

// One for the whole program, shared by the four viewports; GUI thread only.
struct BackgroundState {
    unsigned char CheckerImage[8 * 8 * 3] = {};
    bool CheckerBuilt = false;
    GLuint Texture = 0;
    float TextureBrightness = -1.0f;
};

BackgroundState& Background()
{
    static BackgroundState state;
    return state;
}

// Beyond this many checker cells per 10 pixels the grid would alias: a plain fill instead.
constexpr float CheckerZoomLimit = 8.0f;
constexpr float BrightnessTolerance = 0.0001f;

float BrightnessFactor()
{
    return InterfaceBrightness * 0.25f + 0.75f;
}

void BuildBackgroundChecker()
{
    BackgroundState& b = Background();
    if (b.CheckerBuilt) return;
    b.CheckerBuilt = true;
    const KVX_Application* app = GetApplication();
    const float* first = app ? app->BackgroundColor1b : KVX_Application::DefaultBackgroundColor1;
    const float* second = app ? app->BackgroundColor2b : KVX_Application::DefaultBackgroundColor2;
    const float f = BrightnessFactor();
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const float* colour = (r + c) % 2 ? first : second;
            unsigned char* cell = b.CheckerImage + (r * 8 + c) * 3;
            for (int k = 0; k < 3; ++k) cell[k] = static_cast<unsigned char>(colour[k] * 255.0f * f);
        }
}

void DeleteTexture()
{
    BackgroundState& b = Background();
    if (b.Texture) glDeleteTextures(1, &b.Texture);
    b.Texture = 0;
}

void BindOrCreateBackgroundTexture()
{
    BackgroundState& b = Background();
    if (b.Texture) {
        glBindTexture(GL_TEXTURE_2D, b.Texture);
        return;
    }
    b.TextureBrightness = InterfaceBrightness;
    glGenTextures(1, &b.Texture);
    glBindTexture(GL_TEXTURE_2D, b.Texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Rows of 24 bytes: any alignment fits, but the state's may be another.
    TWEMPixelStoreScope store(TWEMPixelStoreScope::Unpack, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, b.CheckerImage);
    CountGLTextureUpload();
}

bool SameSize(const TWEMImageMap& a, const TWEMImageMap& b)
{
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight();
}

// ==== lighting and mesh state ====

constexpr int32_t LitShinyGreyMode = 4;
constexpr int32_t UnlitQuickRenderMode = 8;

void SetSpecular(GLfloat shininess, GLfloat level)
{
    const GLfloat specular[4] = {level, level, level, 1.0f};
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
}

} // namespace

// ==== projection ====

void KVX_Renderer4::SetupViewportProjection()
{
    KVX_Renderer4State& s = *State;
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ViewportManager) {
        managers->ViewportManager->GetSceneBounds(&s.Viewport, s.SceneBoundsMin, s.SceneBoundsMax);
    } else {
        for (int a = 0; a < 3; ++a) {
            s.SceneBoundsMin[a] = -1.0f;
            s.SceneBoundsMax[a] = 1.0f;
        }
    }
    s.Viewport.SetupProjection(s.SceneBoundsMin, s.SceneBoundsMax);
    s.Viewport.UpdateFrustumPlanes();
    if (s.RendererKind == KVX_Renderer4State::OpenGLKind) {
        glViewport(s.Viewport.X, LowerEdge(s.Viewport), s.Viewport.Width, s.Viewport.Height);
        LoadMatrix(GL_PROJECTION, s.Viewport.ProjectionMatrix);
        LoadMatrix(GL_MODELVIEW, s.Viewport.ModelViewMatrix);
    }
    // The brush tile view and the software renderer map the tile through this transform.
    if (managers && managers->BrushTileManager) managers->BrushTileManager->UpdateTileTransform(&s.Viewport);
}

// ==== background ====

const unsigned char* KVX_Renderer4::GetBackgroundChecker()
{
    return Background().CheckerImage;
}

uint32_t KVX_Renderer4::GetBackgroundTextureName()
{
    return Background().Texture;
}

void KVX_Renderer4::DeleteBackgroundTexture()
{
    Background().CheckerBuilt = false;
    DeleteTexture();
}

// The software kind starts from the background that this frame painted, read back once per
// picture size; without a background nothing is read and the picture stays cleared.
void KVX_Renderer4::DrawBackground()
{
    KVX_Renderer4State& s = *State;
    const KVX_Viewport& v = s.Viewport;
    const bool software = s.RendererKind == KVX_Renderer4State::SoftwareKind;
    // Nothing to paint into, and no divisor for the texture coordinates.
    if (v.Width <= 0 || v.Height <= 0) return;
    const bool capture =
        software && s.ShowBackground && (!s.BackgroundCaptured || !SameSize(s.BackgroundPixels, s.RenderedPixels));
    BuildBackgroundChecker();

    if (s.ShowBackground) {
        BackgroundState& b = Background();
        if (std::fabs(b.TextureBrightness - InterfaceBrightness) > BrightnessTolerance) {
            DeleteTexture();
            b.CheckerBuilt = false;
            BuildBackgroundChecker();
        }
        const float zoom = v.GetEffectiveZoom();
        const KVX_WorkerManager* managers = GetManagers();
        const float scale = managers && managers->ObjectManager ? managers->ObjectManager->SceneSize : 1.0f;
        const float k = zoom / scale;
        const KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
        const KVX_Viewport* current = views ? views->GetCurrentViewport() : nullptr;
        const float d = (!current || current->ViewportIndex == v.ViewportIndex) ? 1.0f : 0.9f;
        // The background of this viewport's rectangle, whatever the caller left set.
        glViewport(v.X, LowerEdge(v), v.Width, v.Height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // A zero or broken scale or zoom gives no sensible grid: the plain fill.
        const bool plain = !std::isfinite(k) || !(k > 0.0f) || k > CheckerZoomLimit;
        if (plain) {
            const float f = BrightnessFactor() * d;
            const float* fill = KVX_Application::DefaultBackgroundColor2;
            glColor3f(fill[0] * f, fill[1] * f, fill[2] * f);
            glBegin(GL_QUADS);
            glVertex2f(-1.0f, -1.0f);
            glVertex2f(1.0f, -1.0f);
            glVertex2f(1.0f, 1.0f);
            glVertex2f(-1.0f, 1.0f);
            glEnd();
        } else {
            glEnable(GL_TEXTURE_2D);
            BindOrCreateBackgroundTexture();
            // The environment belongs to the texture unit, not to the texture.
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glColor3f(d, d, d);
            const float width = static_cast<float>(v.Width), height = static_cast<float>(v.Height);
            const float panX = v.LookAtShiftX / zoom, panY = v.LookAtShiftY / zoom / v.Aspect;
            static const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
            glBegin(GL_QUADS);
            for (const float* c : corners) {
                const float sc = ((c[0] - 0.5f) * 2.0f + panX) * k * 0.125f / (20.0f / width) * 0.5f + 0.5f;
                const float tc = ((c[1] - 0.5f) * 2.0f + panY) * k * 0.125f / (20.0f / height) * 0.5f + 0.5f;
                glTexCoord2f(sc, tc);
                glVertex2f(c[0] * 2.0f - 1.0f, c[1] * 2.0f - 1.0f);
            }
            glEnd();
            glDisable(GL_TEXTURE_2D);
        }
        glColor3f(1.0f, 1.0f, 1.0f);
    }

    if (capture) {
        // A picture not yet of the viewport's size gets neither capture nor background.
        if (s.RenderedPixels.GetWidth() != v.Width || s.RenderedPixels.GetHeight() != v.Height) return;
        s.BackgroundPixels.SetSize(v.Width, v.Height, 3);
        // ReadPixels sets the pack state to the buffer's rows, so odd widths stay unsheared.
        ReadPixels(v.X, LowerEdge(v), v.Width, v.Height, TWEM_GL_RGB, TWEM_GL_UNSIGNED_BYTE,
                   s.BackgroundPixels.GetPixels());
        s.BackgroundPixels.MarkChanged();
        s.BackgroundCaptured = true;
    }

    if (software && s.ShowBackground && s.BackgroundCaptured && SameSize(s.BackgroundPixels, s.RenderedPixels)) {
        const unsigned char* in = s.BackgroundPixels.GetPixels();
        unsigned char* out = s.RenderedPixels.GetPixels();
        const size_t pixels = size_t(s.RenderedPixels.GetWidth()) * size_t(s.RenderedPixels.GetHeight());
        if (in && out)
            for (size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 0;
            }
        s.RenderedPixels.MarkChanged();
        if (s.MakeUnlitCopy) s.UnlitRenderedPixels.CopyPixelsFrom(s.BackgroundPixels);
    }
}

// ==== lighting and mesh state ====

void KVX_Renderer4::SetupLighting()
{
    KVX_Renderer4State& s = *State;
    if (s.RendererKind != KVX_Renderer4State::OpenGLKind) return;
    if (!s.UseLighting) {
        glDisable(GL_LIGHTING);
        return;
    }
    if (s.DisplayMode == LitShinyGreyMode) {
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
        SetSpecular(128.0f, 1.0f);
    } else if (s.DisplayMode == UnlitQuickRenderMode) {
        // The quick render view shades its quads itself.
        glDisable(GL_LIGHTING);
        return;
    }
    glEnable(GL_LIGHTING);
    GLint lights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    glEnable(GL_LIGHT0);
    for (GLint i = 1; i < lights; ++i) glDisable(GLenum(GL_LIGHT0 + i));
    const float* eye = s.Viewport.EyeDirection;
    const GLfloat position[4] = {eye[0], eye[1], eye[2], 0.0f};
    const GLfloat diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    // A secondary colour of zero adds nothing to any pixel, but Mesa still computes and
    // interpolates it for every vertex: without a specular term one colour does the same.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (extensions && FindNoCase(extensions, "EXT_separate_specular_color") != std::string_view::npos)
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, DrawsSpecular() ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
    if (s.DisplayMode == LitShinyGreyMode) SetSpecular(128.0f, 1.0f);
    else SetSpecular(0.0f, 0.0f);
    const GLfloat modelAmbient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
}

bool KVX_Renderer4::DrawsSpecular() const
{
    if (State->DisplayMode == LitShinyGreyMode) return true;
    // A reference object's material specular also stays set for the objects after it.
    for (const KVX_Object* object : Objects) {
        const KVX_Mesh* mesh = object->Mesh.get();
        const KVX_Mesh* base = mesh ? mesh->GetBaseMesh() : nullptr;
        if ((mesh && mesh->ForceColorTextureDisplay) || (base && base->ForceColorTextureDisplay)) return true;
    }
    return false;
}

void KVX_Renderer4::BeginMeshState()
{
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_COLOR_MATERIAL);
    const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glColor3f(1.0f, 1.0f, 1.0f);
    glEnable(GL_RESCALE_NORMAL);
    // The overlays lie in front of the filled polygons at the same depth.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void KVX_Renderer4::EndMeshState()
{
    glEnable(GL_COLOR_MATERIAL);
    glColor3f(1.0f, 1.0f, 1.0f);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
    glDisable(GL_RESCALE_NORMAL);
    glDisable(GL_AUTO_NORMAL);
    glPolygonOffset(0.0f, 0.0f);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

// ==== end of a frame ====

void KVX_Renderer4::FinishFrame()
{
    KVX_Renderer4State& s = *State;
    if (s.RendererKind == KVX_Renderer4State::OpenGLKind) {
        if (InQuickRenderView()) DrawQuickRenderTranslucentQuads();
        EndMeshState();
    } else if (s.SplitAlpha) {
        const int32_t w = s.RenderedPixels.GetWidth(), h = s.RenderedPixels.GetHeight();
        // The alpha image keeps three bytes a pixel, as its readers expect; the alphas fill
        // its first width x height bytes.
        s.RenderedRGB.SetSize(w, h, 3);
        s.RenderedAlpha.SetSize(w, h, 3);
        const unsigned char* in = s.RenderedPixels.GetPixels();
        unsigned char* rgb = s.RenderedRGB.GetPixels();
        unsigned char* alpha = s.RenderedAlpha.GetPixels();
        const size_t pixels = size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0);
        if (in && rgb && alpha)
            for (size_t i = 0; i < pixels; ++i, in += 4, rgb += 3) {
                rgb[0] = in[0];
                rgb[1] = in[1];
                rgb[2] = in[2];
                alpha[i] = in[3];
            }
    }
    s.LastRendererKind = s.RendererKind;
    s.LastDisplayMode = s.DisplayMode;
}

// ==== presenting ====

void KVX_Renderer4::PresentSoftwarePicture()
{
    if (!State || State->RendererKind != KVX_Renderer4State::SoftwareKind) return;
    KVX_Renderer4State& s = *State;
    const KVX_Viewport& v = s.Viewport;
    if (v.Width <= 0 || v.Height <= 0) return;
    glViewport(v.X, LowerEdge(v), v.Width, v.Height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glOrtho(0.0, v.Width, 0.0, v.Height, -1.0, 1.0);
    SetRasterPosOffset(0, 0);
    WEMglDrawPixels(s.RenderedPixels.GetWidth(), s.RenderedPixels.GetHeight(), TWEM_GL_RGBA, TWEM_GL_UNSIGNED_BYTE,
                    s.RenderedPixels.GetPixels());
}
