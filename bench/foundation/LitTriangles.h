#pragma once
// The benchmarks' baseline of a mesh frame: triangles (three corners of three floats each)
// with their vertex normals in one glDrawArrays, lit and depth-tested as the quick renderer
// draws shiny grey, into the GL viewport (x, y from the lower left) with the camera's
// projection and model-view matrices (OpenGL's memory order). The state is put back off.
#include <GL/gl.h>

#include <vector>

inline void BeginLitTriangles(int x, int y, int width, int height, const float* projection, const float* modelView)
{
    glViewport(x, y, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelView);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_COLOR_MATERIAL);
    glShadeModel(GL_SMOOTH);
    glClear(GL_DEPTH_BUFFER_BIT);
    glColor3f(0.7f, 0.7f, 0.8f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
}

inline void EndLitTriangles()
{
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_COLOR_MATERIAL);
}

inline void DrawLitTriangles(int x, int y, int width, int height, const float* projection, const float* modelView,
                             const std::vector<float>& positions, const std::vector<float>& normals)
{
    BeginLitTriangles(x, y, width, height, projection, modelView);
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    glNormalPointer(GL_FLOAT, 0, normals.data());
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(positions.size() / 3));
    EndLitTriangles();
}
