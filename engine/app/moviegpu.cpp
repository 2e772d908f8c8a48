// The movie recorder's graphics-card path: the window is copied into a
// rectangle texture, halved pass by pass between two such textures until it
// has the movie's size, and converted to YUV by the recorder's shaders
// ("moviergb", "movieyuv", "moviey", "movieu", "moviev"), so that the main
// thread reads back only movie-sized data.
//
// Planar conversion draws into one RGBA render buffer of 3/8 of the movie's
// width: the luma plane at the left, four samples a pixel, and beside it the
// two chroma planes of half the height each, V above U. The pictures are
// drawn upside down there, so that reading the buffer back yields each plane
// top row first, as the file stores it.
#include "engine/app/movieimpl.h"
#include "engine/gl/gl.h"
#include "engine/shader/shader.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>

namespace
{
struct moviegl
{
    GLuint framebuffer = 0;
    GLuint textures[2] = { 0, 0 };
    int texw = 0, texh = 0;        // the size the textures were made with
    GLuint planarbuffer = 0, planarstore = 0;
    int planarw = 0, planarh = 0;
};
moviegl gl;

enum { MOVIE_RGB = 0, MOVIE_YUV, MOVIE_Y, MOVIE_U, MOVIE_V, NUMMOVIESHADERS };
// ORDER: the shader names follow the enum above.
const char *const movieshadernames[NUMMOVIESHADERS] = { "moviergb", "movieyuv", "moviey", "movieu", "moviev" };
shaderdef *movieshaders[NUMMOVIESHADERS] = {};

bool shadersinuse() { return renderpath != RENDER_FIXED; }

// A shader that can be drawn with now; always on the fixed-function path,
// where the passes only scale.
bool usable(int which)
{
    if(!shadersinuse()) return which == MOVIE_RGB;
    shaderdef *s = movieshaders[which];
    return s && s->detail;
}

void maketextures(int w, int h)
{
    if(gl.textures[0] && gl.texw == w && gl.texh == h) return;
    if(!gl.textures[0]) glGenTextures(2, gl.textures);
    for(GLuint t : gl.textures)
    {
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, t);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    }
    gl.texw = w;
    gl.texh = h;
}

void makeplanarbuffer(int w, int h)
{
    if(gl.planarbuffer && gl.planarw == w && gl.planarh == h) return;
    if(!gl.planarbuffer) glGenFramebuffersEXT_(1, &gl.planarbuffer);
    if(!gl.planarstore) glGenRenderbuffersEXT_(1, &gl.planarstore);
    glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, gl.planarstore);
    glRenderbufferStorageEXT_(GL_RENDERBUFFER_EXT, GL_RGBA8, w, h);
    glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, 0);
    glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, gl.planarbuffer);
    glFramebufferRenderbufferEXT_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, gl.planarstore);
    gl.planarw = w;
    gl.planarh = h;
}

// Renders into texture `to` of the recorder's framebuffer.
void drawintotexture(GLuint to)
{
    glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, gl.framebuffer);
    glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, to, 0);
}

// Draws texels (0, 0)..(w, h) of the bound texture over the viewport, turned
// upside down when flip is set.
void drawquad(int which, int w, int h, bool flip)
{
    if(shadersinuse()) useshader(movieshaders[which]);
    float top = flip ? 0 : float(h), bottom = flip ? float(h) : 0;
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, bottom); glVertex2f(-1, -1);
    glTexCoord2f(float(w), bottom); glVertex2f(1, -1);
    glTexCoord2f(0, top); glVertex2f(-1, 1);
    glTexCoord2f(float(w), top); glVertex2f(1, 1);
    glEnd();
}

// The window into texture 0 at w x h: blitted (filtered) when smaller, else copied.
void copywindow(int w, int h)
{
    int sw = screenw(), sh = screenh();
    glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
    glReadBuffer(GL_BACK);
    if(w < sw || h < sh)
    {
        drawintotexture(gl.textures[0]);
        glBindFramebufferEXT_(GL_READ_FRAMEBUFFER_EXT, 0);
        glBlitFramebufferEXT_(0, 0, sw, sh, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
    }
    else
    {
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, gl.textures[0]);
        glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, w, h);
    }
}
}

void lookupmovieshaders()
{
    for(int i = 0; i < NUMMOVIESHADERS; i++) movieshaders[i] = shadersinuse() ? claimshader(movieshadernames[i]) : nullptr;
}

bool fillslotongpu(movieframe &f, int frame, int moview, int movieh)
{
    int sw = screenw(), sh = screenh();
    if(!glcaps.framebuffers || !glcaps.texrect || sw < moview || sh < movieh) return false;
    bool planar = movieaccelyuv && shadersinuse() && moview % 8 == 0 &&
                  usable(MOVIE_Y) && usable(MOVIE_U) && usable(MOVIE_V);
    if(!planar && sw == moview && sh == movieh) return false;
    bool yuvpass = !planar && shadersinuse() && usable(MOVIE_YUV);
    if(!usable(MOVIE_RGB)) return false;

    int w = sw, h = sh;
    if(movieaccelblit && glcaps.fbblit)
    {
        w = std::max(sw / 2, moview);
        h = std::max(sh / 2, movieh);
    }
    if(!gl.framebuffer) glGenFramebuffersEXT_(1, &gl.framebuffer);
    maketextures(w, h);
    copywindow(w, h);

    pushidentitymatrices();
    GLboolean depth = glIsEnabled(GL_DEPTH_TEST), blend = glIsEnabled(GL_BLEND), cull = glIsEnabled(GL_CULL_FACE),
              tex2d = glIsEnabled(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    glColor4f(1, 1, 1, 1);

    // Halving passes; the last one converts when the planes are not made here.
    int cur = 0;
    while(w > moview || h > movieh || yuvpass)
    {
        int nw = std::max(w / 2, moview), nh = std::max(h / 2, movieh);
        bool last = nw == moview && nh == movieh;
        drawintotexture(gl.textures[1 - cur]);
        glViewport(0, 0, nw, nh);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, gl.textures[cur]);
        drawquad(last && yuvpass ? MOVIE_YUV : MOVIE_RGB, w, h, false);
        cur = 1 - cur;
        w = nw;
        h = nh;
        if(last && yuvpass) break;
    }

    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f.w = moview;
    f.h = movieh;
    f.bpp = 4;
    f.frame = frame;
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, gl.textures[cur]);
    if(planar)
    {
        int lumaw = moview / 4, chromaw = moview / 8, chromah = movieh / 2;
        makeplanarbuffer(lumaw + chromaw, movieh);
        glViewport(0, 0, lumaw, movieh);
        drawquad(MOVIE_Y, moview, movieh, true);
        glViewport(lumaw, chromah, chromaw, chromah);
        drawquad(MOVIE_V, moview, movieh, true);
        glViewport(lumaw, 0, chromaw, chromah);
        drawquad(MOVIE_U, moview, movieh, true);
        size_t luma = size_t(moview) * movieh;
        reservemovieframe(f, luma * 3 / 2);
        glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
        glReadPixels(0, 0, lumaw, movieh, GL_RGBA, GL_UNSIGNED_BYTE, f.pixels);
        glReadPixels(lumaw, 0, chromaw, chromah, GL_RGBA, GL_UNSIGNED_BYTE, f.pixels + luma);
        glReadPixels(lumaw, chromah, chromaw, chromah, GL_RGBA, GL_UNSIGNED_BYTE, f.pixels + luma + luma / 4);
        f.format = MOVIE_I420;
    }
    else
    {
        // The conversion leaves Y, U and V in red, green and blue: read in
        // that order they land in the first three bytes of each pixel.
        reservemovieframe(f, size_t(moview) * movieh * 4);
        drawintotexture(gl.textures[cur]);
        glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
        glReadPixels(0, 0, moview, movieh, yuvpass ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE, f.pixels);
        f.format = yuvpass ? MOVIE_YUVPIXELS : MOVIE_BGRA;
    }

    glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
    glReadBuffer(GL_BACK);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    if(tex2d) glEnable(GL_TEXTURE_2D);
    if(depth) glEnable(GL_DEPTH_TEST);
    if(blend) glEnable(GL_BLEND);
    if(cull) glEnable(GL_CULL_FACE);
    popmatrices();
    glViewport(0, 0, sw, sh);
    if(shadersinuse() && defaultshader) useshader(defaultshader);
    return true;
}

void releasemoviegl()
{
    if(gl.framebuffer) glDeleteFramebuffersEXT_(1, &gl.framebuffer);
    if(gl.planarbuffer) glDeleteFramebuffersEXT_(1, &gl.planarbuffer);
    if(gl.planarstore) glDeleteRenderbuffersEXT_(1, &gl.planarstore);
    if(gl.textures[0]) glDeleteTextures(2, gl.textures);
    gl = moviegl();
}
