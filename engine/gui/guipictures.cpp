// The GUI's picture items: a texture slot variant as the world shows it, and
// the model pictures (a player of the game, a model by name), each drawn by
// its own camera into a scissored viewport over the item.
#include "engine/gui/guiimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/shader/shader.h"

#include <GL/gl.h>
#include <cmath>
#include <utility>

// The shadow of a held picture: black, offset down and right.
static void pictureshadow(int x, int y, int size)
{
    guiplain(true);
    guicolour(0, 0, 0, 0.75f);
    drawguiquad(float(x + 4), float(y + 4), float(size), float(size), -1);
    guiplain(false);
}

// Slot pictures draw their colours alone; without the shader the current one stays.
static void bindrgbonly()
{
    static shaderdef *rgbonly = nullptr;
    if(!rgbonly || !rgbonly->detail) rgbonly = claimshader("rgbonly");
    if(rgbonly && rgbonly->detail && renderpath != RENDER_FIXED) useshader(rgbonly);
}

static void slotcolour(const float base[3], const vec3 &scale)
{
    guicolour(base[0] * scale.x, base[1] * scale.y, base[2] * scale.z, 1);
}

void drawslotpreview(vslot &vs, bool overlaid, int x, int y, int size, bool hit)
{
    slot *sl = vs.slot;
    if(!sl || sl->textures.empty()) return;
    gltexture *t = nullptr, *glow = nullptr, *layer = nullptr;
    vslot *layervs = nullptr;
    if(!sl->loaded) t = sl->thumbnail;
    else
    {
        t = sl->textures[0].texture;
        if(sl->texmask & (1 << TEX_GLOW))
            for(const slottex &st : sl->textures) if(st.type == TEX_GLOW) { glow = st.texture; break; }
        if(vs.layer)
        {
            layervs = &vslotat(vs.layer, true);
            if(layervs->slot && !layervs->slot->textures.empty()) layer = layervs->slot->textures[0].texture;
        }
    }
    if(!t || t == notexture) return;

    // A picture that is not square repeats along its shorter side.
    const float iw = t->xs > 0 ? float(t->xs) : 1, ih = t->ys > 0 ? float(t->ys) : 1;
    const float xs = std::min(iw / ih, 1.0f), ys = std::min(ih / iw, 1.0f);
    if(hit && guibuttonheld) pictureshadow(x, y, size);
    bindrgbonly();
    const float white[3] = { 1, 1, 1 }, tinted[3] = { 1, 0.5f, 0.5f };
    const float *base = hit ? tinted : overlaid ? white : windowlight;

    // Corners top left, top right, bottom right, bottom left, turned and
    // mirrored by the variant's rotation, then shifted by its offset.
    float tc[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    float ox = float(vs.offsetx), oy = float(vs.offsety);
    const int r = vs.rotation;
    if(r == 1 || r == 3)
    {
        std::swap(tc[1], tc[3]);
        std::swap(ox, oy);
    }
    if(r == 2 || r == 3 || r == 4)
    {
        for(auto &c : tc) c[0] = -c[0];
        ox = -ox;
    }
    if(r == 1 || r == 2 || r == 5)
    {
        for(auto &c : tc) c[1] = -c[1];
        oy = -oy;
    }
    for(auto &c : tc)
    {
        c[0] = c[0] / xs - ox / iw;
        c[1] = c[1] / ys - oy / ih;
    }

    const float fx = float(x), fy = float(y), fs = float(size);
    if(sl->loaded) slotcolour(base, vs.colorscale);
    else slotcolour(base, vec3(1, 1, 1));
    bindguitexture(t);
    drawguiquadtc(fx, fy, fs, fs, tc);
    if(glow)
    {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        bindguitexture(glow);
        if(!hit && !overlaid) guicolour(vs.glowcolor.x, vs.glowcolor.y, vs.glowcolor.z, 1);
        else slotcolour(base, vs.glowcolor);
        drawguiquadtc(fx, fy, fs, fs, tc);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if(layer)
    {
        bindguitexture(layer);
        slotcolour(base, layervs->colorscale);
        drawguiquadtc(fx + fs / 2, fy + fs / 2, fs / 2, fs / 2, tc);
    }
    if(renderpath != RENDER_FIXED && defaultshader) useshader(defaultshader);
    if(overlaid)
    {
        guicolour(windowlight[0], windowlight[1], windowlight[2], 1);
        bindguitexture(guioverlaytex());
        drawguiquad(fx, fy, fs, fs);
    }
}

int gui::vslotpreview(vslot &vs, float scale, bool overlaid)
{
    autotab();
    const int s = pictureside(scale);
    int hit = 0;
    if(!measuring && tabshown())
    {
        hit = itemhit(s, s);
        drawslotpreview(vs, overlaid, penx, peny, s - 4, hit != 0);
    }
    placeitem(s, s);
    return hit;
}

// A model picture: the viewport and scissor box over the item's square on
// the screen (from the window's placement, 2D or 3D alike), the preview
// camera around draw(), then the tint and overlay of an overlaid picture.
template<class F> static int modelpicture(float scale, bool overlaid, F draw)
{
    autotab();
    const int s = pictureside(scale);
    int hit = 0;
    if(!measuring && tabshown())
    {
        const int x = penx, y = peny, q = s - 4;
        hit = itemhit(s, s);
        if(overlaid && hit && guibuttonheld) pictureshadow(x, y, q);
        const vec3 &o = currentwindow->guiorigin, &k = currentwindow->guiscale;
        const int w = guiscreenw, h = guiscreenh;
        const int x0 = int(floorf((k.x * x + o.x) * w)), y0 = int(floorf((1 - ((q + y) * k.y + o.y)) * h));
        const int x1 = int(ceilf(w * (o.x + (q + x) * k.x))), y1 = int(ceilf(h * (1 - (o.y + k.y * y))));
        // A window turned away or shrunk to nothing has no box to draw in.
        if(x1 > x0 && y1 > y0)
        {
            glViewport(x0, y0, x1 - x0, y1 - y0);
            glScissor(x0, y0, x1 - x0, y1 - y0);
            glEnable(GL_SCISSOR_TEST);
            glDisable(GL_BLEND);
            beginmodelpreview(overlaid);
            draw();
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            endmodelpreview();
            glDisable(GL_SCISSOR_TEST);
            glViewport(0, 0, w, h);
        }
        if(overlaid)
        {
            const float fx = float(x), fy = float(y), fq = float(q);
            if(hit)
            {
                guiplain(true);
                glBlendFunc(GL_ZERO, GL_SRC_COLOR);
                guicolour(1, 0.5f, 0.5f, 1);
                drawguiquad(fx, fy, fq, fq, -1);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                guiplain(false);
            }
            guicolour(windowlight[0], windowlight[1], windowlight[2], 1);
            bindguitexture(guioverlaytex());
            drawguiquad(fx, fy, fq, fq);
        }
    }
    placeitem(s, s);
    return hit;
}

int gui::playerpreview(int model, int team, int weapon, float scale, bool overlaid)
{
    return modelpicture(scale, overlaid, [&]() { drawplayerpreview(model, team, weapon); });
}

// Where a model stands before the preview camera: far enough for its box to fit.
static void previewmodelplace(const model &m, vec3 &pos)
{
    const vec3 &c = m.bbcenter, r = m.bbradius + m.bbextend;
    const float d = 2 * std::max(sqrtf(r.x * r.x + r.y * r.y), 1.1f * r.z);
    pos = vec3(-c.x, d - c.y, -0.1f * d - c.z);
}

int gui::modelpreview(const char *name, int anim, float scale, bool overlaid)
{
    return modelpicture(scale, overlaid, [&]() {
        model *m = modelbyname(name, -1, false);
        if(!m) return;
        needbounds(m);
        vec3 pos;
        previewmodelplace(*m, pos);
        // One turn every ten seconds of game time.
        const float yaw = (gamemillis % 10000) * 360 / 10000.0f;
        m->render(anim, 0, 0, pos, yaw, 0, nullptr, nullptr, vec3(1, 1, 1), vec3(0, -0.4472136f, 0.8944272f), 1);
    });
}
