// What the HUD shows when the viewed player takes damage: a red flash over
// the screen that lasts longer the more damage was taken, and a compass of
// eight arrows around the centre that point where the damage came from and
// fade out.
#include "engine/gl/gl.h"
#include "engine/hud/hud.h"
#include "engine/hud/hudimpl.h"
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <cmath>

int damagescreenuntil = 0;
float damagesectors[8] = {};

INTVARFN(damagescreen, 0, 1, 1, IDF_PERSISTENT, { if(!damagescreen) damagescreenuntil = 0; });
INTVARF(damagescreenfactor, 1, 7, 100, IDF_PERSISTENT);
INTVARF(damagescreenalpha, 1, 45, 100, IDF_PERSISTENT);
INTVARF(damagescreenfade, 0, 125, 1000, IDF_PERSISTENT);
INTVARF(damagescreenmin, 1, 10, 1000, IDF_PERSISTENT);
INTVARF(damagescreenmax, 1, 100, 1000, IDF_PERSISTENT);
INTVARF(damagecompass, 0, 1, 1, IDF_PERSISTENT);
INTVARF(damagecompassfade, 1, 1000, 10000, IDF_PERSISTENT);
INTVARF(damagecompasssize, 1, 30, 100, IDF_PERSISTENT);
INTVARF(damagecompassalpha, 1, 25, 100, IDF_PERSISTENT);
INTVARF(damagecompassmin, 1, 25, 1000, IDF_PERSISTENT);
INTVARF(damagecompassmax, 1, 200, 1000, IDF_PERSISTENT);

void adddamageflash(int n)
{
    if(!damagescreen || minimized) return;
    // Clamped by hand: the two limits may be set the wrong way round.
    int counted = n < damagescreenmin ? damagescreenmin : n;
    if(counted > damagescreenmax) counted = damagescreenmax;
    int from = damagescreenuntil > gamemillis ? damagescreenuntil : gamemillis;
    damagescreenuntil = from + counted * damagescreenfactor;
}

float damageflashalpha()
{
    int left = damagescreenuntil - gamemillis;
    if(left <= 0) return 0;
    float a = damagescreenalpha / 100.0f;
    if(left < damagescreenfade) a *= float(left) / damagescreenfade;
    return a;
}

void drawdamageflash(int w, int h)
{
    float a = damageflashalpha();
    if(a <= 0) return;
    gltexture *t = texturebyname("packages/hud/damage.png", 3, true, true);
    if(defaultshader) useshader(defaultshader);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(a, a, a, a);
    glBindTexture(GL_TEXTURE_2D, t ? t->id : 0);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0); glVertex2f(0, 0);
    glTexCoord2f(1, 0); glVertex2f(w, 0);
    glTexCoord2f(0, 1); glVertex2f(0, h);
    glTexCoord2f(1, 1); glVertex2f(w, h);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    if(notextureshader) useshader(notextureshader);
}

void adddamagecompass(int n, const vec3 &from)
{
    if(!damagecompass || minimized || !viewcamera) return;
    vec3 d = from - viewcamera->position;
    float yaw = viewcamera->yaw, pitch;
    if(d.magnitude() >= 4) dirtoangles(d, yaw, pitch);
    float r = yaw - viewcamera->yaw;
    if(r >= 360) r = fmodf(r, 360);
    else if(r < 0) r = 360 - fmodf(-r, 360);
    int sector = (int(r + 22.5f) % 360) / 45;
    float &s = damagesectors[sector];
    s += float(n > damagecompassmin ? n : damagecompassmin) / damagecompassmax;
    if(s > 1) s = 1;
}

// The arrows show a value v at the size ln(1 + 31v) / ln(32): a weak hit is
// still easy to see, and fading runs linearly in that size.
static float arrowsize(float v) { return logf(1 + 31 * v) / logf(32); }

void fadehitarrows()
{
    for(float &v : damagesectors)
    {
        if(v <= 0) continue;
        float k = arrowsize(v) - float(framemillis) / damagecompassfade;
        // A remainder of float rounding after the whole fade time is no arrow.
        v = k > 1e-5f ? (powf(32, k) - 1) / 31 : 0;
    }
}

void drawhitarrows(int w, int h)
{
    float s = w < h ? w : h, size = damagecompasssize / 100.0f * s * 0.5f, offset = -s / 4 - size / 2;
    bool begun = false;
    for(int i = 0; i < 8; i++)
    {
        float v = damagesectors[i];
        if(v <= 0) continue;
        if(!begun)
        {
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(1, 0, 0, damagecompassalpha / 100.0f);
            begun = true;
        }
        float k = arrowsize(v);
        glPushMatrix();
        glTranslatef(w / 2, h / 2, 0);
        glRotatef(45 * i, 0, 0, 1);
        glTranslatef(0, offset, 0);
        glScalef(size * k, size * k, 0);
        glBegin(GL_TRIANGLES);
        glVertex2f(1, 1);
        glVertex2f(-1, 1);
        glVertex2f(0, 0);
        glEnd();
        glPopMatrix();
    }
    fadehitarrows();
}

// Test hook: the viewed player takes n points of damage.
static void testdamage(int *n) { adddamageflash(*n); }
SCRIPTCOMMAND("testdamage", "i", testdamage);
