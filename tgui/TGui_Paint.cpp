/*
 * Wraps fixed-function OpenGL calls in small helpers that keep no state of their own. What one
 * call sets, such as colour, blend mode or bound texture, stays in the current context until
 * another call changes it. SetView lays down the viewport and matrices, and the shape functions
 * then emit vertices in that frame. CopyCanvas and DrawCanvas work as a pair that saves the back
 * buffer in a texture and paints it back.
 */
#include "tgui/TGui_Paint.h"

#include <GL/gl.h>

namespace TGuiPaint {

void SetView(int vx, int vy, int vw, int vh, int canvasHeight, int originX, int originY, float zNear, float zFar)
{
    // glViewport rejects a negative size with an error and would keep the previous viewport.
    if (vw < 0) vw = 0;
    if (vh < 0) vh = 0;
    // OpenGL measures the viewport from the bottom edge, so the top-left position is flipped: with
    // canvasHeight 600, vy 50 and vh 100 the lower edge is at 450.
    glViewport(vx, canvasHeight - vy - vh, vw, vh);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, vw, vh, 0.0, zNear, zFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Shifts the frame's origin relative to the viewport's corner. With originX 30 and vx 20, a
    // vertex at x 0 lands 10 pixels inside the viewport, which is canvas x 30.
    glTranslatef(float(originX - vx), float(originY - vy), 0.0f);
}

void Colour(float r, float g, float b, float a)
{
    glColor4f(r, g, b, a);
}

void SetBlend(Blend mode)
{
    // Off returns before the final enable; the other modes choose their function first and then
    // share it.
    switch (mode) {
    case Blend::Off:
        glDisable(GL_BLEND);
        return;
    case Blend::Alpha:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case Blend::Multiply:
        // Source times destination: white leaves the canvas as it is, black turns it black.
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        break;
    case Blend::InvertAdd:
        // Source plus destination times (1 - source): 0.5 over 0.5 gives 0.75, and the sum cannot
        // pass 1.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
        break;
    }
    glEnable(GL_BLEND);
}

void Smooth(bool on)
{
    glShadeModel(on ? GL_SMOOTH : GL_FLAT);
}

void Texturing(bool on)
{
    if (on)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
}

void LineWidth(float width)
{
    glLineWidth(width);
}

void Stipple(bool on, int factor, uint16_t pattern)
{
    if (on) {
        glLineStipple(factor, pattern);
        glEnable(GL_LINE_STIPPLE);
    } else {
        glDisable(GL_LINE_STIPPLE);
    }
}

bool SetOverlayStipples()
{
    if (!glGetString(GL_VERSION)) return false;
    GLubyte rows[32 * 4];
    // Even rows use 10101010 and odd rows 01010101, so the set pixels shift by one on each row and
    // form the checkerboard.
    for (int row = 0; row < 32; ++row)
        for (int b = 0; b < 4; ++b) rows[row * 4 + b] = row % 2 ? 0x55 : 0xAA;
    // The pattern is read through the unpack state: the defaults, whatever was set before.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPolygonStipple(rows);
    glPopClientAttrib();
    glLineStipple(1, 0xAAAA);
    return true;
}

void ColourMaterial()
{
    // Chosen before the enable, because enabling copies the current colour into the tracked
    // material at once, and the default mode tracks ambient as well as diffuse.
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
}

void Quad(float x0, float y0, float x1, float y1)
{
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

void BindNearestTexture(uint32_t name)
{
    if (!name) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Wrap and filter settings belong to the texture object, so they stay with this texture after
    // the call, also for other code that binds it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void Quad(const Vertex corners[4], bool withColours, bool withTexture)
{
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        const Vertex& v = corners[i];
        // glVertex2f takes the colour and texture coordinate current at that moment, so both must
        // come before it. The last corner's colour remains current afterwards.
        if (withColours) glColor4f(v.R, v.G, v.B, v.A);
        if (withTexture) glTexCoord2f(v.S, v.T);
        glVertex2f(v.X, v.Y);
    }
    glEnd();
}

void Triangle(float x0, float y0, float x1, float y1, float x2, float y2)
{
    glBegin(GL_TRIANGLES);
    glVertex2f(x0, y0);
    glVertex2f(x1, y1);
    glVertex2f(x2, y2);
    glEnd();
}

void Line(float x0, float y0, float x1, float y1)
{
    glBegin(GL_LINES);
    glVertex2f(x0, y0);
    glVertex2f(x1, y1);
    glEnd();
}

void LineLoop(const float* xy, int points)
{
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < points; ++i) glVertex2f(xy[2 * i], xy[2 * i + 1]);
    glEnd();
}

void Points(const float* xy, int points)
{
    glBegin(GL_POINTS);
    for (int i = 0; i < points; ++i) glVertex2f(xy[2 * i], xy[2 * i + 1]);
    glEnd();
}

void BoundTextureSize(int& width, int& height)
{
    GLint w = 0, h = 0, name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    // With no texture bound the queries are skipped and both sizes stay 0.
    if (name != 0) {
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    }
    width = w;
    height = h;
}

void CurrentColour(float out[4])
{
    glGetFloatv(GL_CURRENT_COLOR, out);
}

void DrawIntoBackBuffer()
{
    glDrawBuffer(GL_BACK);
}

// A copy inside the renderer: no pixel passes through the program's memory.
void CopyCanvas(uint32_t& texture, int width, int height, bool resized)
{
    // A fresh name has no storage yet, so creating one forces the allocation below whatever the
    // caller passed.
    if (!texture) {
        glGenTextures(1, &texture);
        resized = true;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    if (resized) {
        // The default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete and not be drawn.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    }
    glReadBuffer(GL_BACK);
    // The copy starts at the canvas's bottom-left corner, so the texture's first row is the
    // canvas's lowest row.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void DrawCanvas(uint32_t texture, int width, int height)
{
    // The viewport and both matrices are replaced without being saved, so SetView has to run again
    // before nodes are drawn.
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Here y runs upwards, unlike in SetView, to match the row order that CopyCanvas stores.
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    // Replace ignores the current colour, so the copy is not tinted; modulate is put back after
    // the quad.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2i(0, 0);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2i(width, 0);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2i(width, height);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2i(0, height);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void DeleteCanvasTexture(uint32_t& texture)
{
    if (texture) glDeleteTextures(1, &texture);
    // Zero makes the next CopyCanvas create a new texture and lets this be called twice.
    texture = 0;
}

void Flush()
{
    glFlush();
}

void Clear(float r, float g, float b)
{
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace TGuiPaint
