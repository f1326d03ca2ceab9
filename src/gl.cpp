#include "gl.h"

#include <GL/glew.h>

#include <cstdlib>

int gl_has_buffers = 0;
float fog_color[4] = {0.5f, 0.9098f, 1.0f, 1.0f};
int fog_active = 0;

void gl_init() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    gl_has_buffers = version && atoi(version) > 1;
}
