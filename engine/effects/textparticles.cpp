// Text and icon particles: the least the game's messages need until the
// particle renderers draw them. A text or icon rising above a player is
// shown nowhere yet; labels and rising texts are noted in the effect
// reports (a rising text without its words, which are the caller's).
#include "engine/effects/effects.h"

void addtextparticle(const vec3 &o, const char *, int type, int fade, int colour, float size, int gravity)
{
    effectreport r;
    r.what = EFFECT_TEXT;
    r.type = type;
    r.fade = fade;
    r.from = r.to = o;
    r.colour = colour;
    r.size = size;
    r.gravity = gravity;
    noteeffect(r);
}
void addiconparticle(const vec3 &, int, int, int, int, int, float, int) {}

void addlabelparticle(const vec3 &o, const char *text, int type, int fade, int colour, float size, int gravity)
{
    effectreport r;
    r.what = EFFECT_LABEL;
    r.type = type;
    r.fade = fade;
    r.from = r.to = o;
    r.colour = colour;
    r.size = size;
    r.gravity = gravity;
    r.text = text;
    noteeffect(r);
}
