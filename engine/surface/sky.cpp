// The sky behind the world: a textured box centred on the camera, a blended
// cloud box inside it, a flat cloud layer that scrolls and spins, and the
// fog dome (skydome.cpp). The textures load when their settings change; the
// layers are drawn before the world (against the sky geometry's depth mask)
// or after it, clipped down to the lowest sky the view can see.
#include "engine/surface/skyimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/shader/shader.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

// Changing a texture setting fills the face and overlay pointers here, and drawskylayers later
// draws from them. Each drawing first works out which sides of the sky show (visibleskyfaces) and
// how far down they reach (skycliplevel), either from the masked sky geometry or from the visible
// vertex arrays. That reach becomes a range of box height from 0 to 1, which drawskybox cuts the
// sky and cloud boxes to, after rotateskyfaces has matched the visible sides to a turned box. What
// was drawn is noted in lastsky, which starts afresh with each drawskylayers call.
gltexture *skyfaces[6] = {}, *cloudfaces[6] = {}, *cloudlayertex = nullptr;
int visibleskyfaces = 0, skycliplevel = 0;
skydrawstate lastsky;

STRINGVARFN(skybox, "", IDF_OVERRIDE, { if(skybox[0]) loadskyfaces(skybox, skyfaces); });
INTVARF(skyboxcolour, 0, 0xFFFFFF, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX);
// The spin settings are in degrees per second of gamemillis, and the yaw settings are fixed
// degrees added to them.
FLOATVARF(spinsky, -720, 0, 720, IDF_OVERRIDE);
INTVARF(yawsky, 0, 0, 360, IDF_OVERRIDE);
// An empty name loads nothing and leaves the old faces in place; drawskylayers tests the name
// itself before it draws the cloud box.
STRINGVARFN(cloudbox, "", IDF_OVERRIDE, { if(cloudbox[0]) loadskyfaces(cloudbox, cloudfaces); });
INTVARF(cloudboxcolour, 0, 0xFFFFFF, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX);
FLOATVARF(cloudboxalpha, 0, 1, 1, IDF_OVERRIDE);
FLOATVARF(spinclouds, -720, 0, 720, IDF_OVERRIDE);
INTVARF(yawclouds, 0, 0, 360, IDF_OVERRIDE);
FLOATVARF(cloudclip, 0, 0.5f, 1, IDF_OVERRIDE);
STRINGVARFN(cloudlayer, "", IDF_OVERRIDE, { if(cloudlayer[0]) cloudlayertex = loadskyoverlay(cloudlayer); });
FLOATVARF(cloudoffsetx, 0, 0, 1, IDF_OVERRIDE);
FLOATVARF(cloudoffsety, 0, 0, 1, IDF_OVERRIDE);
FLOATVARF(cloudscrollx, -16, 0, 16, IDF_OVERRIDE);
FLOATVARF(cloudscrolly, -16, 0, 16, IDF_OVERRIDE);
FLOATVARF(cloudscale, 0.001f, 1, 64, IDF_OVERRIDE);
FLOATVARF(spincloudlayer, -720, 0, 720, IDF_OVERRIDE);
INTVARF(yawcloudlayer, 0, 0, 360, IDF_OVERRIDE);
// A fraction of the box's half size, above the camera when positive and below it when negative; 0
// turns the layer off.
FLOATVARF(cloudheight, -1, 0.2f, 1, IDF_OVERRIDE);
FLOATVARF(cloudfade, 0, 0.2f, 1, IDF_OVERRIDE);
FLOATVARF(cloudalpha, 0, 1, 1, IDF_OVERRIDE);
INTVARF(cloudsubdiv, 4, 16, 64, IDF_OVERRIDE);
INTVARF(cloudcolour, 0, 0xFFFFFF, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX);
INTVARF(sparklyfix, 0, 0, 1, IDF_PERSISTENT);
INTVAR(showsky, 0, 1, 1);
INTVAR(clipsky, 0, 1, 1);
INTVAR(clampsky, 0, 1, 1);
INTVARF(skytexture, 0, 1, 1, IDF_OVERRIDE);

namespace
{
// With the fixed pipeline or a null shader, whatever was bound before stays bound.
void useshaderif(shaderdef *s)
{
    if(renderpath != RENDER_FIXED && s) useshader(s);
}

void colourof(int c, float alpha)
{
    glColor4f(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, alpha);
}

bool isnotfound(const gltexture *t) { return !t || t == notexture || (t->type & TEX_STUB); }

// Pushes the camera's rotation without its position, the layer turned by
// its yaw and spin; a reflection mirrors it.
void pushlayertransform(float spin, int yaw)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    applyviewtransform();
    if(!viewcamera) return;
    // Moving to the camera's position cancels the translation of the view transform, so the layer
    // stays centred on the viewer.
    glTranslatef(viewcamera->position.x, viewcamera->position.y, viewcamera->position.z);
    // The camera's yaw was applied by the view transform already.
    glRotatef(spin * gamemillis / 1000.0f + yaw, 0, 0, -1);
    if(inreflection) glScalef(1, 1, -1);
}

void bindface(gltexture *t)
{
    gltexture *tex = t ? t : notexture;
    glBindTexture(GL_TEXTURE_2D, tex ? tex->id : 0);
}

void drawcloudlayer(int w, gltexture *tex, float tx, float ty)
{
    gltexture *t = tex ? tex : notexture;
    glBindTexture(GL_TEXTURE_2D, t ? t->id : 0);
    float r = ((cloudcolour >> 16) & 0xFF) / 255.0f, g = ((cloudcolour >> 8) & 0xFF) / 255.0f,
          b = (cloudcolour & 0xFF) / 255.0f;
    // The layer is an even disc out to psz and a ring from there to w that fades to nothing. With
    // cloudfade 0.2 and cloudscale 1 the disc ends at 0.8 w and at 0.4 in texture space, so the
    // texture runs on into the ring at the same scale.
    float z = w * cloudheight, tsz = 0.5f * (1 - cloudfade) / cloudscale, psz = w * (1 - cloudfade);
    // The vector has length sqrt(2) and starts on the diagonal: with cloudsubdiv 4 the points are
    // (1, 1), (1, -1), (-1, -1) and (-1, 1), a square that reaches w on each side.
    auto direction = [](int i) {
        float a = -2 * float(M_PI) * i / cloudsubdiv, c = cosf(a), s = sinf(a);
        return vec3(c - s, s + c, 0);
    };
    glBegin(GL_TRIANGLE_FAN);
    glColor4f(r, g, b, cloudalpha);
    // The last step repeats the first point, which closes the circle.
    for(int i = 0; i <= cloudsubdiv; i++)
    {
        vec3 d = direction(i);
        glTexCoord2f(tx + d.x * tsz, ty + d.y * tsz);
        glVertex3f(d.x * psz, d.y * psz, z);
    }
    glEnd();
    float outer = 0.5f / cloudscale;
    glBegin(GL_TRIANGLE_STRIP);
    for(int i = 0; i <= cloudsubdiv; i++)
    {
        vec3 d = direction(i);
        glColor4f(r, g, b, cloudalpha);
        glTexCoord2f(tx + d.x * tsz, ty + d.y * tsz);
        glVertex3f(d.x * psz, d.y * psz, z);
        glColor4f(r, g, b, 0);
        glTexCoord2f(tx + d.x * outer, ty + d.y * outer);
        glVertex3f(d.x * w, d.y * w, z);
    }
    glEnd();
    extraverts += 4 * (cloudsubdiv + 1) - 1;
}

// Draws the sky geometry of the view with colour writes off (a depth mask);
// whether there was any.
bool maskskygeometry(bool explicitonly)
{
    useshaderif(nocolorshader);
    glDisable(GL_TEXTURE_2D);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    bool drawn = drawskygeometry(explicitonly);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    visibleskyfaces = drawnskyfaces;
    // INT_MAX stands for no clip height found, and the sky is then not clipped from below.
    skycliplevel = drawnskyclip == INT_MAX ? 0 : drawnskyclip;
    return drawn;
}

// Looked up in the first glare pass and kept; drawskylayers looks again while it is null or has no
// detail.
shaderdef *skyboxglareshader = nullptr;
}

void loadskyfaces(const char *name, gltexture *textures[6])
{
    const char *star = strchr(name, '*');
    for(int i = 0; i < 6; i++)
    {
        const char *side = cubemapsides[i].suffix;
        char path[260];
        copytext(path, joinpath("packages", name), sizeof(path));
        gltexture *t = nullptr;
        if(star)
        {
            char *cut = strchr(path, '*');
            if(cut)
            {
                // The tail is copied from the name, because appending the suffix to the cut path
                // overwrites the characters behind the star.
                char rest[260];
                copytext(rest, star + 1, sizeof(rest));
                *cut = '\0';
                appendtext(path, side, sizeof(path));
                appendtext(path, rest, sizeof(path));
            }
            t = texturebyname(path, 3, true, false);
        }
        else
        {
            appendtext(path, "_", sizeof(path));
            appendtext(path, side, sizeof(path));
            appendtext(path, ".jpg", sizeof(path));
            t = texturebyname(path, 3, true, false);
            if(isnotfound(t))
            {
                size_t len = strlen(path);
                // Both extensions have three letters, so the replacement fits exactly where jpg
                // stood.
                if(len >= 3) strcpy(path + len - 3, "png");
                t = texturebyname(path, 3, true, false);
            }
        }
        textures[i] = t;
        if(isnotfound(t)) consoleprint(CON_ERROR, "could not load side %s of sky texture %s", side, name);
    }
}

gltexture *loadskyoverlay(const char *name)
{
    char path[260];
    copytext(path, joinpath("packages", name), sizeof(path));
    gltexture *t = nullptr;
    // A name with a dot in it is loaded as it stands; only one without gets .jpg and then .png.
    if(!strchr(name, '.'))
    {
        appendtext(path, ".jpg", sizeof(path));
        t = texturebyname(path, 0, true, false);
        if(isnotfound(t))
        {
            size_t len = strlen(path);
            if(len >= 3) strcpy(path + len - 3, "png");
            t = texturebyname(path, 0, true, false);
        }
    }
    else t = texturebyname(path, 0, true, false);
    if(isnotfound(t)) consoleprint(CON_ERROR, "could not load sky overlay texture %s", name);
    return t;
}

// Turns a mask of visible world directions into the mask of box faces that land there. At yaw 90
// the box's -x face (bit 1) comes to lie towards +y, so it is needed when bit 8 is visible. Top
// and bottom keep their bits, as the turn is about the vertical axis.
int rotateskyfaces(int mask, int yaw, float spin)
{
    int sides = mask & SKY_SIDES, rest = mask & ~SKY_SIDES;
    // At other angles a box side spans two directions, so one visible side asks for all of them.
    if(spin != 0 || yaw % 90)
        return rest | (sides ? SKY_SIDES : 0);
    auto from = [&](int bit) { return (sides & bit) != 0; };
    int out = sides;
    switch(yaw)
    {
    case 90:
        out = (from(8) ? 1 : 0) | (from(4) ? 2 : 0) | (from(1) ? 4 : 0) | (from(2) ? 8 : 0);
        break;
    case 180:
        out = (from(2) ? 1 : 0) | (from(1) ? 2 : 0) | (from(8) ? 4 : 0) | (from(4) ? 8 : 0);
        break;
    case 270:
        out = (from(4) ? 1 : 0) | (from(8) ? 2 : 0) | (from(2) ? 4 : 0) | (from(1) ? 8 : 0);
        break;
    default: break;
    }
    return rest | out;
}

int drawskybox(int w, float lo, float hi, int mask, gltexture *const textures[6])
{
    if(lo >= hi) return 0;
    float z1 = float(int(ceilf(2 * w * (lo - 0.5f)))), z2 = float(int(ceilf(2 * w * (hi - 0.5f))));
    float t1 = 1 - lo, t2 = 1 - hi, fw = float(w);
    // Corners c0..c3 of each face as (s, t, x, y, z), drawn as a strip c3, c2, c0, c1.
    const float faces[6][4][5] = {
        { { 0, t2, -fw, -fw, z2 }, { 1, t2, -fw, fw, z2 }, { 1, t1, -fw, fw, z1 }, { 0, t1, -fw, -fw, z1 } },
        { { 1, t1, fw, -fw, z1 }, { 0, t1, fw, fw, z1 }, { 0, t2, fw, fw, z2 }, { 1, t2, fw, -fw, z2 } },
        { { 1, t1, -fw, -fw, z1 }, { 0, t1, fw, -fw, z1 }, { 0, t2, fw, -fw, z2 }, { 1, t2, -fw, -fw, z2 } },
        { { 1, t1, fw, fw, z1 }, { 0, t1, -fw, fw, z1 }, { 0, t2, -fw, fw, z2 }, { 1, t2, fw, fw, z2 } },
        { { 0, 1, -fw, fw, -fw }, { 0, 0, fw, fw, -fw }, { 1, 0, fw, -fw, -fw }, { 1, 1, -fw, -fw, -fw } },
        { { 0, 1, fw, fw, fw }, { 0, 0, -fw, fw, fw }, { 1, 0, -fw, -fw, fw }, { 1, 1, fw, -fw, fw } },
    };
    // A box that never had textures (a map without a sky box) shows the fog
    // colour, as the clear leaves the screen; it adds no glare.
    bool any = false;
    for(int i = 0; i < 6; i++) any = any || textures[i];
    if(!any)
    {
        useshaderif(notextureshader);
        glDisable(GL_TEXTURE_2D);
        if(glarepass) glColor3f(0, 0, 0);
        else glColor3f(fogcolourf.x, fogcolourf.y, fogcolourf.z);
    }
    int drawn = 0;
    for(int i = 0; i < 6; i++)
    {
        if(!(mask & (1 << i))) continue;
        // A box cut from below has no floor, and one cut from above has no lid.
        if(i == 4 && lo > 0) continue;
        if(i == 5 && hi < 1) continue;
        if(any) bindface(textures[i]);
        glBegin(GL_TRIANGLE_STRIP);
        // The table lists corners around the face, while a strip needs them in zigzag order.
        const int order[4] = { 3, 2, 0, 1 };
        for(int k : order)
        {
            const float *c = faces[i][k];
            glTexCoord2f(c[0], c[1]);
            glVertex3f(c[2], c[3], c[4]);
        }
        glEnd();
        extraverts += 4;
        drawn |= 1 << i;
    }
    if(!any) glEnable(GL_TEXTURE_2D);
    return drawn;
}

void outlineskyfaces()
{
    useshaderif(notextureshader);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_FALSE);
    if(!wireframe)
    {
        pushdepthbias(GL_POLYGON_OFFSET_LINE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    glColor3f(0.5f, 0, 0.5f);
    drawskygeometry(true);
    if(!wireframe)
    {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        popdepthbias(GL_POLYGON_OFFSET_LINE);
    }
    glDepthMask(GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    if(!glarepass) useshaderif(defaultshader);
    lastsky.outlined = true;
}

// True when the sky is to be drawn before the world.
bool skyfirst()
{
    if(explicitskytotal && (skytexture || editing)) return true;
    // The sky's area is compared with the six sides of the world cube: at mapsize 1024 these are
    // 6291456 units, so the sky must cover less than 90 percent of that. The product is taken in
    // double because it would overflow an int on large maps.
    if(sparklyfix && mapsize > 0)
        return skyareatotal / (6.0 * double(mapsize) * double(mapsize)) < 0.9;
    return false;
}

void drawskylayers(int farplane, bool limited)
{
    notepass(limited ? "drawskylayers:before" : "drawskylayers:after");
    lastsky = skydrawstate();
    vec3 cam = viewcamera ? viewcamera->position : vec3(0, 0, 0);
    bool outside = cam.x < 0 || cam.y < 0 || cam.z < 0 || cam.x >= mapsize || cam.y >= mapsize || cam.z >= mapsize;
    // A view that sees no region at all (an empty new map) shows sky everywhere.
    bool always = editing || outside || inreflection || !visiblelist;
    bool explicitsky = false;
    if(limited)
    {
        explicitsky = always || !sparklyfix || inrefraction;
        bool drawn = maskskygeometry(explicitsky);
        if(!drawn)
        {
            // The mask pass left its own shader bound, so the default one is put back before
            // leaving.
            useshaderif(defaultshader);
            if(!always) return;
        }
        else if(!always && !visibleskyfaces && !ati_skybox_bug) explicitsky = false;
    }
    else if(!always)
    {
        visibleskyfaces = 0;
        skycliplevel = INT_MAX;
        for(vertexarray *va = visiblelist; va; va = va->next)
        {
            if(va->occluded >= 2 && (va->skysidemask & SKYSIDE_REACHES)) continue;
            visibleskyfaces |= va->skysidemask & 0x3F;
            // The lowest clip height wins: 512 and 300 give 300. An array that shows a side or the
            // bottom to a camera at or above its clip height needs the full depth, and sets 0.
            if(!(va->skysidemask & 0x1F) || cam.z < va->skyclipz) skycliplevel = std::min(skycliplevel, va->skyclipz);
            else skycliplevel = 0;
        }
        if(!visibleskyfaces) return;
        explicitsky = false;
    }
    if(always)
    {
        visibleskyfaces = 63;
        skycliplevel = 0;
    }

    float worldsize = float(std::max(mapsize, 1));
    // One unit lower than the lowest sky, so that the cut edge stays out of sight.
    float s = clipsky ? float(std::max(skycliplevel - 1, 0)) : 0.0f, top = 1;
    if(reflectionheight < worldsize)
    {
        if(inrefraction < 0) top = 0.5f + 0.5f * (reflectionheight - cam.z) / worldsize;
        else if(reflectionheight > s) s = reflectionheight;
    }
    // A world height becomes a fraction of the box, with the camera at 0.5: worldsize 1024, camera
    // 512 and height 768 give 0.625. A height of 0 is not converted, since it means the whole box;
    // here it would become 0.25 and lose the floor face.
    if(s != 0) s = 0.5f + 0.5f * (s - cam.z) / worldsize;

    shaderdef *shader = defaultshader;
    if(glarepass)
    {
        if(!skyboxglareshader || !skyboxglareshader->detail) skyboxglareshader = findshader("skyboxglare");
        shader = skyboxglareshader;
    }
    useshaderif(shader);

    glDisable(GL_FOG);
    if(limited)
    {
        // An explicit sky is painted without a depth test; otherwise it passes where the stored
        // depth is no farther than its own. Drawn after the world, it must instead fail behind
        // everything nearer.
        if(explicitsky) glDisable(GL_DEPTH_TEST);
        else glDepthFunc(GL_GEQUAL);
    }
    else glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    // Puts every layer at the farthest depth, whatever its distance; the range is restored below.
    if(clampsky) glDepthRange(1, 1);
    glGetFloatv(GL_DEPTH_RANGE, lastsky.depthrange);

    // The box's corners lie at sqrt(3) times w, about 0.87 of farplane, and so stay inside the far
    // plane.
    int w = farplane / 2;
    colourof(skyboxcolour, 1);
    pushlayertransform(spinsky, yawsky);
    lastsky.skylo = s;
    lastsky.skyhi = top;
    lastsky.skymask = drawskybox(w, s, top, rotateskyfaces(visibleskyfaces, yawsky, spinsky), skyfaces);
    glPopMatrix();
    useshaderif(shader);

    // While waterfading is set, the layers after the sky box must leave the alpha channel as it
    // is.
    auto fadewrite = []() { if(waterfading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); };
    // Drawn here, the fog dome lies behind the clouds; with fogdomeclouds it comes last and covers
    // them too.
    if(!glarepass && fogdomemax && !fogdomeclouds)
    {
        fadewrite();
        renderfogdome(farplane);
        useshaderif(defaultshader);
    }
    if(!glarepass && cloudbox[0])
    {
        fadewrite();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        colourof(cloudboxcolour, cloudboxalpha);
        pushlayertransform(spinclouds, yawclouds);
        // Without a clip from below, the cloud box ends at cloudclip, by default level with the
        // camera.
        lastsky.cloudlo = s != 0 ? s : cloudclip;
        lastsky.cloudhi = top;
        lastsky.cloudmask = drawskybox(w, lastsky.cloudlo, top, rotateskyfaces(visibleskyfaces, yawclouds, spinclouds), cloudfaces);
        glPopMatrix();
        glDisable(GL_BLEND);
    }
    // A layer below the camera needs a visible side or the bottom (31), one above it a side or the
    // top (47).
    if(!glarepass && cloudlayer[0] && cloudheight != 0 && (visibleskyfaces & (cloudheight < 0 ? 31 : 47)))
    {
        fadewrite();
        // The layer has one winding but can be seen from above or below.
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        pushlayertransform(spincloudlayer, yawcloudlayer);
        // Scrolling is in texture widths per second: 0.5 over 4000 ms moves the layer by 2.
        drawcloudlayer(w, cloudlayertex, cloudoffsetx + cloudscrollx * gamemillis / 1000.0f,
                       cloudoffsety + cloudscrolly * gamemillis / 1000.0f);
        glPopMatrix();
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        lastsky.cloudlayer = true;
    }
    if(!glarepass && fogdomemax && fogdomeclouds)
    {
        fadewrite();
        renderfogdome(farplane);
        useshaderif(defaultshader);
    }
    lastsky.fogdome = !glarepass && fogdomemax;

    if(clampsky) glDepthRange(0, 1);
    glDepthMask(GL_TRUE);
    if(limited)
    {
        if(explicitsky) glEnable(GL_DEPTH_TEST);
        else glDepthFunc(GL_LESS);
        if(!inreflection && !inrefraction && !offscreenscene && editing && showsky) outlineskyfaces();
    }
    else glDepthFunc(GL_LESS);
    glEnable(GL_FOG);
    glColor4f(1, 1, 1, 1);
}
