// Entity markers in edit mode: boxes of the selected and hovered entities and
// the reach of each one (rings, arrows and cones), drawn as GL lines in world
// coordinates with the current colour.
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/editor/editor.h"
#include "engine/shader/shader.h"
#include "engine/gamehooks/gamehooks.h"

#include <GL/gl.h>
#include <cmath>

// Draws the edit-mode markers, with drawentityselection as the entry point. It outlines the
// selected entities, highlights the hovered one and its face, then has drawradii show each one's
// reach twice, once for hidden parts and once for visible parts. drawentityradius picks the shape
// from the entity type and builds it from the ring, sphere, arrow and cone helpers, passing types
// it does not know to drawentityguides. The helpers set no colour themselves, so the caller's
// current GL colour applies.
INTVARF(showentradius, 0, 1, 1, IDF_PERSISTENT);
INTVARF(entmovingshadow, 0, 1, 1, IDF_PERSISTENT);

// Draws the circle as 15 points 24 degrees apart, which the line loop closes at 360. Axis 0 or
// below lies in the xy plane, 1 in xz and anything higher in yz. A radius of zero or less draws
// nothing, which callers rely on for unset attributes.
void drawentityring(const worldentity &e, float radius, int axis)
{
    if(radius <= 0) return;
    glBegin(GL_LINE_LOOP);
    for(int i = 0; i < 15; i++)
    {
        const sincospair &sc = sincostable[i * 24];
        vec3 p = e.o;
        if(axis <= 0) { p.x += radius * sc.cosine; p.y += radius * sc.sine; }
        else if(axis == 1) { p.x += radius * sc.cosine; p.z += radius * sc.sine; }
        else { p.y += radius * sc.cosine; p.z += radius * sc.sine; }
        glVertex3f(p.x, p.y, p.z);
    }
    glEnd();
}

void drawentitysphere(const worldentity &e, float radius)
{
    for(int axis = 0; axis < 3; axis++) drawentityring(e, radius, axis);
}

// The spoke turned about the unit axis by whole degrees.
static vec3 turned(const vec3 &spoke, const vec3 &axis, int degrees)
{
    // The remainder keeps a full turn inside the table, as the arrow head asks for 360 degrees.
    // Degrees must not be negative, or the index would be too.
    const sincospair &sc = sincostable[degrees % 360];
    return spoke.rotated(sc.cosine, sc.sine, axis);
}

void drawentityarrow(const worldentity &e, const vec3 &dir, float length)
{
    if(length <= 0) return;
    // The head is an eighth of the length but at most half a unit: length 2 gives 0.25, length 4
    // and above give 0.5.
    float head = length / 8 < 0.5f ? length / 8 : 0.5f;
    vec3 tip = e.o + dir * length, base = e.o + dir * (length - head);
    vec3 spoke = dir.orthogonal().normalized() * head;
    glBegin(GL_LINES);
    glVertex3f(e.o.x, e.o.y, e.o.z);
    glVertex3f(tip.x, tip.y, tip.z);
    glEnd();
    glBegin(GL_TRIANGLE_FAN);
    glVertex3f(tip.x, tip.y, tip.z);
    // Five points for four corners: the last, at 360 degrees, repeats the first and closes the
    // fan.
    for(int k = 0; k <= 4; k++)
    {
        vec3 p = base + turned(spoke, dir, 90 * k);
        glVertex3f(p.x, p.y, p.z);
    }
    glEnd();
}

// The radius is the length of the cone's slanted side, and the angle, in degrees, lies between the
// axis and that side. Radius 100 at 30 degrees puts the rim's centre about 86.6 units along dir
// and the rim 50 units out, so each rim point is 100 from the light. dir must be a unit vector.
void drawspotcone(const worldentity &light, const vec3 &dir, float radius, float angle)
{
    if(radius <= 0) return;
    float a = angle * RAD;
    vec3 centre = light.o + dir * (radius * cosf(a));
    vec3 spoke = dir.orthogonal().normalized() * (radius * sinf(a));
    vec3 rim[8];
    for(int k = 0; k < 8; k++) rim[k] = centre + turned(spoke, dir, 45 * k);
    glBegin(GL_LINES);
    for(int k = 0; k < 8; k++)
    {
        glVertex3f(light.o.x, light.o.y, light.o.z);
        glVertex3f(rim[k].x, rim[k].y, rim[k].z);
    }
    glEnd();
    glBegin(GL_LINE_LOOP);
    for(int k = 0; k < 8; k++) glVertex3f(rim[k].x, rim[k].y, rim[k].z);
    glEnd();
}

// With colours false no colour is set in this function, so the shapes keep the dim grey chosen for
// the hidden pass.
void drawentityradius(const worldentity &e, bool colours)
{
    auto cyan = [colours]() { if(colours) glColor3f(0, 1, 1); };
    switch(e.type)
    {
        case ET_EMPTY:
        case ET_PARTICLES:
            break;
        case ET_LIGHT:
            if(colours) glColor3f(e.attr2 / 255.0f, e.attr3 / 255.0f, e.attr4 / 255.0f);
            drawentitysphere(e, e.attr1);
            break;
        case ET_MAPMODEL:
        case ET_PLAYERSTART:
        {
            cyan();
            drawentityguides(e, colours);
            vec3 dir;
            anglestodir(e.attr1, 0, 1, 0, dir);
            drawentityarrow(e, dir, 4);
            break;
        }
        case ET_ENVMAP:
            cyan();
            // Zero means the global envmapradius; other values are limited, so 20000 is drawn as
            // 10000 and a negative one becomes 0 and draws nothing.
            drawentitysphere(e, e.attr1 ? clampvalue(int(e.attr1), 0, 10000) : envmapradius);
            break;
        case ET_SOUND:
            cyan();
            drawentitysphere(e, e.attr2);
            break;
        case ET_SPOTLIGHT:
        {
            const worldentity *light = e.attached;
            // A spotlight has no cone of its own to show unless it is attached to a light, since
            // the light supplies both the apex and the radius.
            if(!light || light->type != ET_LIGHT) break;
            cyan();
            float radius = light->attr1;
            // A light with radius 0 would give no cone, so twice the distance is used: 50 units
            // apart draws a cone of 100.
            if(!radius) radius = 2 * e.o.dist(light->o);
            vec3 dir = (e.o - light->o).normalized();
            // Held between 1 and 89 degrees so that the cone neither collapses to a line nor
            // flattens into a disc.
            float angle = clampvalue(int(e.attr1), 1, 89);
            glBegin(GL_LINES);
            glVertex3f(e.o.x, e.o.y, e.o.z);
            glVertex3f(light->o.x, light->o.y, light->o.z);
            glEnd();
            drawspotcone(*light, dir, radius, angle);
            break;
        }
        default:
            cyan();
            drawentityguides(e, colours);
            break;
    }
}

static void drawbox(int index)
{
    worldentity *e = entityat(index);
    if(!e) return;
    vec3 corner, size;
    entitybox(*e, corner, size);
    drawboxoutline(corner, size, 1);
}

static void drawradii(bool colours)
{
    for(int i = 0; i < entselection.length(); i++)
        if(worldentity *e = entityat(entselection[i])) drawentityradius(*e, colours);
    if(worldentity *e = entityat(hoverent)) drawentityradius(*e, colours);
}

void drawentityselection(bool moving)
{
    if(entityeditrefused()) return;
    glColor3ub(0, 40, 0);
    int oldfocus = focusent;
    for(int i = 0; i < entselection.length(); i++)
    {
        if(entselection[i] < 0) continue;
        // focusent follows the entity being drawn and is restored after the hovered one is done,
        // so drawing leaves the editor's focus unchanged.
        focusent = entselection[i];
        drawbox(focusent);
    }
    if(hoverent >= 0)
    {
        focusent = hoverent;
        drawbox(hoverent);
        worldentity *e = entityat(hoverent);
        if(e && moving && entmovingshadow == 1)
        {
            vec3 corner, size;
            entitybox(*e, corner, size);
            glColor3ub(20, 20, 20);
            for(int a = 0; a < 3; a++)
            {
                vec3 c = corner, s = size;
                // Stretches the box along one axis to span the whole map, showing where the moving
                // entity lines up. With a map of 1024, a corner at 300 becomes 300 - 300 = 0 and
                // the box runs on to 1024.
                c[a] = corner[a] - fmodf(corner[a], float(mapsize));
                s[a] = c[a] + mapsize;
                drawboxoutline(c, s, 1);
            }
        }
        if(e)
        {
            vec3 corner, size;
            entitybox(*e, corner, size);
            glColor3ub(150, 0, 0);
            glLineWidth(5);
            drawfaceoutline(hoverorient, corner, size);
            // Line width is GL state that outlasts this call, so it is put back for whatever is
            // drawn next.
            glLineWidth(1);
        }
    }
    focusent = oldfocus;
    if(showentradius && (!entselection.empty() || hoverent >= 0))
    {
        // The first pass passes the depth test only behind existing geometry and draws those parts
        // grey; the second draws the parts in front in colour. Ending with GL_LESS also leaves
        // that depth test set for later drawing.
        glDepthFunc(GL_GREATER);
        glColor3f(0.25f, 0.25f, 0.25f);
        drawradii(false);
        glDepthFunc(GL_LESS);
        drawradii(true);
    }
}
