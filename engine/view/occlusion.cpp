// Occlusion queries: two frames of at most 2048 GL queries handed out to
// whoever asks. An object keeps the pointer it got and, in the next frame,
// trusts it only while the entry's owner is still itself: entries are reused
// as soon as their frame comes round again.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"

// Hands out GL occlusion queries from the current frame's pool and later turns their sample counts
// into a hidden or visible answer. flipqueries switches pools, so the entries of the frame just
// ended stay readable for one more frame while the older ones are recycled. Query objects are made
// on first need and kept across flips until deletequeries.
INTVAR(oqfrags, 0, 8, 64);
INTVAR(oqwait, 0, 1, 1);

namespace
{
struct queryframe
{
    int used = 0, created = 0;
    occlusionquery entries[MAXQUERIES];
};
queryframe queryframes[2];
int curqueryframe = 0;
}

occlusionquery *allocquery(void *owner)
{
    queryframe &f = queryframes[curqueryframe];
    // Entries below created already have a GL query from an earlier round; a new one is made only
    // when this frame needs more than before. Callers get null once the pool is full or without
    // query support.
    if(f.used >= f.created)
    {
        if(f.created >= MAXQUERIES || !glGenQueriesARB_) return nullptr;
        glGenQueriesARB_(1, &f.entries[f.created].id);
        f.created++;
    }
    occlusionquery *q = &f.entries[f.used++];
    q->owner = owner;
    // -1 marks a result not read yet; queryoccluded replaces it with the count, so GL is asked for
    // it once.
    q->fragments = -1;
    return q;
}

bool queryoccluded(occlusionquery *q, bool nowait)
{
    if(q->fragments < 0)
    {
        if(nowait || !oqwait)
        {
            GLint avail = 0;
            glGetQueryObjectivARB_(q->id, GL_QUERY_RESULT_AVAILABLE_ARB, &avail);
            // An unfinished query counts as visible, so nothing is hidden on a guess.
            if(!avail) return false;
        }
        GLuint passed = 0;
        glGetQueryObjectuivARB_(q->id, GL_QUERY_RESULT_ARB, &passed);
        // Clamped so that a huge count cannot turn negative and look unread.
        q->fragments = int(passed > 0x7FFFFFFFu ? 0x7FFFFFFFu : passed);
    }
    // With oqfrags 8, 7 samples are hidden and 8 visible; with 0 nothing is ever hidden.
    return uint(q->fragments) < uint(oqfrags);
}

void flipqueries()
{
    curqueryframe = 1 - curqueryframe;
    queryframe &f = queryframes[curqueryframe];
    // Clearing the owners makes pointers kept from this pool's last round fail their owner check.
    for(int i = 0; i < f.used; i++) f.entries[i].owner = nullptr;
    f.used = 0;
}

int numqueries() { return queryframes[curqueryframe].used; }

void clearqueryowners()
{
    for(queryframe &f : queryframes) for(int i = 0; i < f.created; i++) f.entries[i].owner = nullptr;
}

void deletequeries()
{
    for(queryframe &f : queryframes)
    {
        for(int i = 0; i < f.created; i++)
        {
            if(glDeleteQueriesARB_) glDeleteQueriesARB_(1, &f.entries[i].id);
            f.entries[i] = occlusionquery();
        }
        f.used = f.created = 0;
    }
}

void drawquerybox(const ivec3 &o, const ivec3 &s, const vec3 &v)
{
    float x0 = float(o.x), y0 = float(o.y), z0 = float(o.z);
    float x1 = float(o.x + s.x), y1 = float(o.y + s.y), z1 = float(o.z + s.z);
    glBegin(GL_QUADS);
    auto face = [](float ax, float ay, float az, float bx, float by, float bz,
                   float cx, float cy, float cz, float dx, float dy, float dz)
    {
        glVertex3f(ax, ay, az);
        glVertex3f(bx, by, bz);
        glVertex3f(cx, cy, cz);
        glVertex3f(dx, dy, dz);
        extraverts += 4;
    };
    // A face is drawn only if v lies on or beyond its plane: for a box from 0 to 16 and v (20, 8,
    // 30), just the x1 and z1 faces, 8 vertices.
    if(v.x <= x0) face(x0, y1, z1, x0, y1, z0, x0, y0, z0, x0, y0, z1);
    if(v.x >= x1) face(x1, y1, z1, x1, y0, z1, x1, y0, z0, x1, y1, z0);
    if(v.y <= y0) face(x1, y0, z1, x0, y0, z1, x0, y0, z0, x1, y0, z0);
    if(v.y >= y1) face(x0, y1, z0, x0, y1, z1, x1, y1, z1, x1, y1, z0);
    if(v.z <= z0) face(x0, y0, z0, x0, y1, z0, x1, y1, z0, x1, y0, z0);
    if(v.z >= z1) face(x0, y0, z1, x1, y0, z1, x1, y1, z1, x0, y1, z1);
    glEnd();
}
