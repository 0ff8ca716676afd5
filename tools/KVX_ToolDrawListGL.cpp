// The one place where tool drawing reaches OpenGL: a draw list played into the current
// context, its state changes put back afterwards.
#include "tools/KVX_ToolDrawList.h"

#include "foundation/GLHelpers.h"
#include "materials/TWEMImageMap.h"

#include <GL/gl.h>

#include <algorithm>

namespace {

GLenum PrimitiveMode(KVX_DrawPrimitive primitive)
{
    switch (primitive) {
    case KVX_DrawPrimitive::Points: return GL_POINTS;
    case KVX_DrawPrimitive::Lines: return GL_LINES;
    case KVX_DrawPrimitive::LineLoop: return GL_LINE_LOOP;
    case KVX_DrawPrimitive::LineStrip: return GL_LINE_STRIP;
    case KVX_DrawPrimitive::Quads: return GL_QUADS;
    case KVX_DrawPrimitive::Triangles: return GL_TRIANGLES;
    }
    return GL_POINTS;
}

// Draws a band of rows, cut to the image. With a height of 100, firstRow 90 and rowCount 20, the
// remaining 10 rows are drawn; a negative rowCount takes everything from firstRow on. A negative
// firstRow becomes 0 without shortening rowCount.
void DrawImagePixels(TWEMImageMap* image, int32_t firstRow, int32_t rowCount)
{
    if (!image) return;
    const int32_t bpp = image->GetBytesPerPixel();
    unsigned char* pixels = image->GetPixels();
    if (!pixels || (bpp != 3 && bpp != 4)) return;
    const int32_t h = image->GetHeight();
    const int32_t first = std::clamp(firstRow, 0, h);
    const int32_t rows = rowCount < 0 ? h - first : std::min(rowCount, h - first);
    if (rows <= 0) return;
    // Rows are taken as tightly packed: row 90 of an RGBA image 200 wide starts at byte 72000.
    // Widening to size_t first keeps the product out of 32-bit signed arithmetic.
    WEMglDrawPixels(image->GetWidth(), rows, bpp == 4 ? TWEM_GL_RGBA : TWEM_GL_RGB, TWEM_GL_UNSIGNED_BYTE,
                    pixels + size_t(first) * size_t(image->GetWidth()) * size_t(bpp));
}

// An image as a texture: made at Use, dropped at the next Use or at the end.
class ReplayTexture {
public:
    ~ReplayTexture() { Drop(); }
    // The old texture goes first, so an instance holds at most one. A null image, one without
    // pixels or an unsupported pixel size therefore leaves texturing off. Must not run between
    // glBegin and glEnd.
    void Use(TWEMImageMap* image)
    {
        Drop();
        const int32_t bpp = image ? image->GetBytesPerPixel() : 0;
        if (!image || !image->GetPixels() || (bpp != 1 && bpp != 3 && bpp != 4)) return;
        const GLenum format = bpp == 4 ? GL_RGBA : bpp == 3 ? GL_RGB : GL_LUMINANCE;
        glGenTextures(1, &Name);
        glBindTexture(GL_TEXTURE_2D, Name);
        // Only level 0 is uploaded, while OpenGL's default minifying filter expects mipmaps;
        // without this line the texture would be incomplete and have no effect.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        {
            // OpenGL assumes by default that rows start on four-byte boundaries. A grey image 5
            // pixels wide has 5-byte rows, which would be read 8 bytes apart and come out skewed.
            TWEMPixelStoreScope store(TWEMPixelStoreScope::Unpack, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), image->GetWidth(), image->GetHeight(), 0, format,
                         GL_UNSIGNED_BYTE, image->GetPixels());
        }
        // Texels multiply the current colour, so a Colour command tints the image; a grey image
        // leaves the alpha to that colour.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_2D);
    }

private:
    void Drop()
    {
        // Zero means no texture, a name glGenTextures never hands out, so repeated drops do
        // nothing.
        if (!Name) return;
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &Name);
        Name = 0;
    }
    GLuint Name = 0;
};

// A grey image as a texture for one quad.
void DrawTexturedQuad(TWEMImageMap* image, const float* v)
{
    if (!image || image->GetBytesPerPixel() != 1 || !image->GetPixels()) return;
    // Dropped on return, which leaves texturing off; an image set by an earlier Texture command
    // has to be set again after a quad.
    ReplayTexture texture;
    texture.Use(image);
    glBegin(GL_QUADS);
    // The first pixel row lands on the y0 edge and the last on the y1 edge, so swapping y0 and y1
    // flips the picture.
    glTexCoord2f(0.0f, 0.0f), glVertex2f(v[0], v[1]);
    glTexCoord2f(1.0f, 0.0f), glVertex2f(v[2], v[1]);
    glTexCoord2f(1.0f, 1.0f), glVertex2f(v[2], v[3]);
    glTexCoord2f(0.0f, 1.0f), glVertex2f(v[0], v[3]);
    glEnd();
}

} // namespace

void ReplayToolDrawList(const KVX_ToolDrawList& list)
{
    // Saves the state the commands may change, including the matrix mode. Matrix contents are not
    // part of the attribute stack, so both matrices are pushed separately below.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT |
                 GL_TRANSFORM_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Viewport coordinates span 2 units across, so one unit is half the size in pixels.
    const float halfWidth = list.GetWidth() * 0.5f, halfHeight = list.GetHeight() * 0.5f;
    // Outlives the loop's single steps: an image set by a Texture command stays bound for the
    // commands after it.
    ReplayTexture texture;
    for (const KVX_DrawCommand& c : list.GetCommands()) {
        const float* v = c.V;
        switch (c.Op) {
        case KVX_DrawOp::Begin: glBegin(PrimitiveMode(c.Primitive)); break;
        case KVX_DrawOp::End: glEnd(); break;
        case KVX_DrawOp::Vertex: glVertex3f(v[0], v[1], v[2]); break;
        case KVX_DrawOp::Colour: glColor4f(v[0], v[1], v[2], v[3]); break;
        case KVX_DrawOp::LineWidth: glLineWidth(v[0]); break;
        case KVX_DrawOp::PointSize: glPointSize(v[0]); break;
        case KVX_DrawOp::Blend: c.On ? glEnable(GL_BLEND) : glDisable(GL_BLEND); break;
        case KVX_DrawOp::LineStipple:
            if (c.On) {
                glLineStipple(c.Factor, c.Pattern);
                glEnable(GL_LINE_STIPPLE);
            } else {
                glDisable(GL_LINE_STIPPLE);
            }
            break;
        case KVX_DrawOp::RasterPos:
            // From the centre by pixels, so that an image partly outside the viewport still
            // shows (the position is given in viewport coordinates with identity matrices).
            glRasterPos2f(0.0f, 0.0f);
            // An empty bitmap draws nothing but moves the raster position. In a viewport 800 wide,
            // x = -1.1 moves it 440 pixels left of the centre, 40 past the edge; glRasterPos at
            // that point would be clipped and make the position invalid, and the image would
            // vanish.
            glBitmap(0, 0, 0.0f, 0.0f, v[0] * halfWidth, v[1] * halfHeight, nullptr);
            break;
        case KVX_DrawOp::DrawPixels: DrawImagePixels(c.Image, c.FirstRow, c.RowCount); break;
        case KVX_DrawOp::TexturedQuad: DrawTexturedQuad(c.Image, v); break;
        case KVX_DrawOp::MatrixMode: glMatrixMode(c.Matrix == KVX_DrawMatrix::Projection ? GL_PROJECTION : GL_MODELVIEW); break;
        case KVX_DrawOp::LoadIdentity: glLoadIdentity(); break;
        case KVX_DrawOp::Ortho: glOrtho(v[0], v[1], v[2], v[3], v[4], v[5]); break;
        case KVX_DrawOp::Translate: glTranslatef(v[0], v[1], v[2]); break;
        case KVX_DrawOp::Scale: glScalef(v[0], v[1], v[2]); break;
        case KVX_DrawOp::MultMatrix: glMultMatrixf(v); break;
        case KVX_DrawOp::PushMatrix: glPushMatrix(); break;
        case KVX_DrawOp::PopMatrix: glPopMatrix(); break;
        case KVX_DrawOp::ClearDepth: glClear(GL_DEPTH_BUFFER_BIT); break;
        case KVX_DrawOp::FlatState:
            glDisable(GL_LIGHTING);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_CULL_FACE);
            break;
        case KVX_DrawOp::Texture: texture.Use(c.Image); break;
        case KVX_DrawOp::TexCoord: glTexCoord2f(v[0], v[1]); break;
        case KVX_DrawOp::DepthTest:
            if (c.On) {
                glDepthFunc(GL_LEQUAL);
                glEnable(GL_DEPTH_TEST);
            } else {
                glDisable(GL_DEPTH_TEST);
            }
            break;
        }
    }
    // Must come before glPopAttrib: dropping unbinds and disables texturing, which would otherwise
    // undo the caller's restored state. The destructor then finds nothing left to drop.
    texture.Use(nullptr);
    // Takes one matrix off each stack, which gives back the caller's only if the list balanced its
    // own pushes and pops. The attributes come last because they restore the caller's matrix mode,
    // which these calls change.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}
