#pragma once
// The benchmarks' baseline of a mesh frame from buffer objects (OpenGL 1.5): a mesh's
// triangles as indices into its vertices (three floats of position and of normal each),
// filled once into buffers of the current context, lit and depth-tested as
// LitTriangles.h draws them. Its target defines GL_GLEXT_PROTOTYPES, so that every unit of
// it sees the same GL header.
#include "bench/foundation/LitTriangles.h"

#include <GL/glext.h>

#include <cstdint>
#include <vector>

// The mesh in three buffer objects of the current context, which must outlive them.
struct LitTriangleBuffers {
    GLuint Buffers[3] = {0, 0, 0}; // positions, normals, indices
    GLsizei Indices = 0;

    LitTriangleBuffers(const std::vector<float>& positions, const std::vector<float>& normals,
                       const std::vector<uint32_t>& indices)
    {
        glGenBuffers(3, Buffers);
        glBindBuffer(GL_ARRAY_BUFFER, Buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * sizeof(float)), positions.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, Buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(normals.size() * sizeof(float)), normals.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buffers[2]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        Indices = GLsizei(indices.size());
    }
    ~LitTriangleBuffers() { glDeleteBuffers(3, Buffers); }
    LitTriangleBuffers(const LitTriangleBuffers&) = delete;
    LitTriangleBuffers& operator=(const LitTriangleBuffers&) = delete;
};

inline void DrawLitTriangles(int x, int y, int width, int height, const float* projection, const float* modelView,
                             const LitTriangleBuffers& triangles)
{
    BeginLitTriangles(x, y, width, height, projection, modelView);
    glBindBuffer(GL_ARRAY_BUFFER, triangles.Buffers[0]);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, triangles.Buffers[1]);
    glNormalPointer(GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, triangles.Buffers[2]);
    glDrawElements(GL_TRIANGLES, triangles.Indices, GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    EndLitTriangles();
}
