// The line syntax of smd files, and the nodes sections and bone lines that
// the mesh and the animation reader both read.
#include "engine/model/smd.h"
#include "foundation/stream.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
bool endofline(char c) { return !c || c == '\n' || c == '\r'; }
}

const char *smdline(stream *f, char *line)
{
    while(f->readline(line, SMDLINESIZE))
    {
        const char *c = line;
        while(isspace(uchar(*c))) c++;
        if(!*c || *c == '#' || *c == ';' || (c[0] == '/' && c[1] == '/')) continue;
        return c;
    }
    return nullptr;
}

bool smdkeyword(const char *line, const char *word) { return !strncmp(line, word, strlen(word)); }

const char *smdname(const char *c, char (&name)[SMDNAMESIZE + 1])
{
    while(isspace(uchar(*c))) c++;
    bool quoted = *c == '"';
    if(quoted) c++;
    int len = 0;
    while(!endofline(*c) && (quoted ? *c != '"' : !isspace(uchar(*c)) && *c != '"'))
    {
        if(len < SMDNAMESIZE) name[len++] = *c;
        c++;
    }
    name[len] = '\0';
    return *c ? c + 1 : c;
}

void skipsmdsection(stream *f, char *line)
{
    const char *c;
    while((c = smdline(f, line)) && !smdkeyword(c, "end")) {}
}

// INDEX NAME PARENT
bool readsmdnodes(stream *f, char *line, growarray<smdnode> &nodes)
{
    const char *c;
    while((c = smdline(f, line)) && !smdkeyword(c, "end"))
    {
        char *end;
        long index = strtol(c, &end, 10);
        char name[SMDNAMESIZE + 1];
        long parent = strtol(smdname(end, name), nullptr, 10);
        if(index < 0 || index >= SMDMAXNODES || parent >= SMDMAXNODES || !name[0]) continue;
        while(nodes.count <= index)
        {
            smdnode &n = nodes.add();
            n.name[0] = '\0';
            n.parent = -1;
        }
        memcpy(nodes[index].name, name, sizeof(name));
        nodes[index].parent = parent < 0 ? -1 : int(parent);
    }
    // Posing walks up the parents: each comes before its bone.
    for(int i = 0; i < nodes.count; i++)
        if(nodes[i].parent >= i) return false;
    return true;
}

// BONE PX PY PZ RX RY RZ: the turn about x, then y, then z (each angle's
// sign changed for the mirror in y, but y's), then the move.
bool smdboneline(const char *line, int &bone, dualquaternion &pose)
{
    vec3 p, r;
    if(sscanf(line, " %d %f %f %f %f %f %f", &bone, &p.x, &p.y, &p.z, &r.x, &r.y, &r.z) != 7) return false;
    float cx = cosf(-r.x / 2), sx = sinf(-r.x / 2), cy = cosf(r.y / 2), sy = sinf(r.y / 2), cz = cosf(-r.z / 2),
          sz = sinf(-r.z / 2);
    quaternion q(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
                 cx * cy * cz + sx * sy * sz);
    pose = dualquaternion(q, vec3(p.x, -p.y, p.z));
    return true;
}
