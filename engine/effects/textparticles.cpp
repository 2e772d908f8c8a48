// Text and icon particles: the least the game's messages need until the
// particle renderers draw them. A text or icon rising above a player is
// shown nowhere yet; labels and rising texts are noted in the effect
// reports (a rising text without its words, which are the caller's).
#include "engine/effects/effects.h"

static void notetext(int what, const vec3 &o, const char *text, int type, int fade, int colour, float size, int gravity)
{
    effectreport r;
    r.what = what;
    r.type = type;
    r.fade = fade;
    r.from = r.to = o;
    r.colour = colour;
    r.size = size;
    r.gravity = gravity;
    r.text = text;
    noteeffect(r);
}

void addtextparticle(const vec3 &o, const char *, int type, int fade, int colour, float size, int gravity)
{
    notetext(EFFECT_TEXT, o, nullptr, type, fade, colour, size, gravity);
}
void addiconparticle(const vec3 &, int, int, int, int, int, float, int) {}

void addlabelparticle(const vec3 &o, const char *text, int type, int fade, int colour, float size, int gravity)
{
    notetext(EFFECT_LABEL, o, text, type, fade, colour, size, gravity);
}
